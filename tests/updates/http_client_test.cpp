/*
 * Runs the HTTP client against live local servers: a shared nginx for ordinary answers, and peers
 * that misbehave on purpose for the rest. A typical test puts a file of known bytes into the
 * server's www folder, requests it, and compares the bytes, the status and the error text; a mark
 * taken in the access log beforehand shows which requests really went out. Status 0 stands for a
 * bad address or no connection, and -1 for a request refused or given up. The server, its folder
 * and its log outlive a single test, so the tests use different file names. net_cancel_all also
 * reaches beyond one request: it holds until net_allow_requests.
 */
#include "updates/http_client.h"

#include "support/misbehaving_peer.h"
#include "support/nginx_server.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <thread>

namespace {

// A file of distinct bytes in www, so any shifted range shows.
std::string serve_file(const std::string& name, std::size_t size) {
  std::string data(size, '\0');
  // Seeded with the size, so a given size yields the same bytes on every run and a failure can be
  // repeated.
  std::mt19937 random{std::uint32_t(size)};
  for (char& c : data) c = char(random());
  write_text_file(NginxServer::shared().www() / name, data);
  return data;
}

TEST(UpdatesHttp, bad_addresses_make_no_request) {
  NginxServer& server = NginxServer::shared();
  auto mark = server.log_mark();
  // In turn: no scheme, a scheme the client does not speak, no host, and raw bytes outside ASCII
  // in the path. The last one names the running server, so sending it regardless would show in the
  // log.
  for (const std::string& url : {std::string("127.0.0.1/x"), std::string("ftp://127.0.0.1/x"),
                                 std::string("http://"), server.http_base() + "/caf\xC3\xA9"}) {
    // The old text is there to prove that a failed call empties the body.
    std::string body = "old", error;
    EXPECT_EQ(net_get(url, body, error), 0) << url;
    EXPECT_EQ(error, "a bad address") << url;
    EXPECT_TRUE(body.empty());
  }
  EXPECT_EQ(server.requests_since(mark), 0u);
}

TEST(UpdatesHttp, get_bodies_statuses_and_request_lines) {
  NginxServer& server = NginxServer::shared();
  const std::string data = serve_file("get.bin", 200000);
  auto mark = server.log_mark();
  std::string body, error;
  EXPECT_EQ(net_get(server.http_base() + "/get.bin", body, error), 200);
  EXPECT_EQ(body, data);
  // The mark is a byte offset into the log, so only lines written since then are searched for the
  // two logged request headers.
  EXPECT_NE(server.access_log().substr(mark).find(
                "\"KorvoRecomp-Launcher\" \"application/vnd.github+json, */*\""), std::string::npos);

  EXPECT_EQ(net_get(server.http_base() + "/redirect/get.bin", body, error), 200);
  EXPECT_EQ(body, data);
  for (const char* path : {"/missing/get.bin", "/nothing-here"}) {
    // Filled again before each request: a 404 must leave neither the old body nor the server's
    // error page in it.
    body = "old";
    EXPECT_EQ(net_get(server.http_base() + path, body, error), 404) << path;
    EXPECT_TRUE(body.empty()) << path;
  }
  // Nothing listens on a port we just closed.
  EXPECT_EQ(net_get(closed_loopback_base() + "/x", body, error), 0);
  EXPECT_EQ(error, "no connection");
}

TEST(UpdatesHttp, a_body_of_16_mib_stops_the_memory_read) {
  NginxServer& server = NginxServer::shared();
  // Larger than the cap by 100000 bytes, so the limit is reached before the file ends.
  serve_file("endless.bin", net_memory_cap + 100000);
  std::string body, error;
  EXPECT_EQ(net_get(server.http_base() + "/endless.bin", body, error), -1);
  EXPECT_EQ(error, "the answer is larger than 16 MiB");
  // What was read stays in the body, and the last chunk may carry it past the cap. A body with
  // bytes in it is therefore no sign of success; the status is.
  EXPECT_GE(body.size(), net_memory_cap);
  EXPECT_LT(body.size(), net_memory_cap + net_chunk_size + 1);
}

TEST(UpdatesHttp, tls_is_verified_and_https_never_falls_back_to_http) {
  NginxServer& server = NginxServer::shared();
  const std::string data = serve_file("tls.bin", 5000);
  std::string body, error;
  EXPECT_EQ(net_get(server.https_base() + "/tls.bin", body, error), 0);  // nobody trusts the certificate
  EXPECT_EQ(error, "no connection");
  // The first hop is plain http, but the redirect's https target is verified just the same.
  EXPECT_EQ(net_get(server.http_base() + "/to-https/tls.bin", body, error), 0);
  EXPECT_EQ(error, "no connection");

#ifdef _WIN32
  // The skip returns from the test here, so on Windows only the checks above run.
  GTEST_SKIP() << "WinHTTP trusts only the system's certificate store; the client takes no certificate of its own";
#endif
  NetLimits trusting;
  trusting.trusted_certificates = server.certificate().string();
  // Only appends, unlike net_get, which empties the body itself; hence the clear before each
  // net_request below. Returning true lets the transfer go on.
  auto collect = [&](std::string_view chunk, int) {
    body.append(chunk);
    return true;
  };
  body.clear();
  EXPECT_EQ(net_request(server.https_base() + "/tls.bin", {}, collect, error, nullptr, trusting), 200);
  EXPECT_EQ(body, data);
  body.clear();
  EXPECT_EQ(net_request(server.http_base() + "/to-https/tls.bin", {}, collect, error, nullptr, trusting), 200);
  EXPECT_EQ(body, data);

  auto mark = server.log_mark();
  body.clear();
  // The redirect down to http is handed back as the final answer, with its 302 and without a body.
  // Following it would have made the request count 2.
  EXPECT_EQ(net_request(server.https_base() + "/to-http/tls.bin", {}, collect, error, nullptr, trusting), 302);
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(server.requests_since(mark), 1u);  // the http address was never asked
}

TEST(UpdatesHttp, download_into_a_file) {
  NginxServer& server = NginxServer::shared();
  const std::string data = serve_file("dl.bin", 300000);
  TempFolder folder;
  // Neither sub nor dir exists yet; the download has to create them.
  const fs::path target = folder / "sub/dir/dl.bin";
  std::atomic<std::uint64_t> progress{0};
  std::string error;
  ASSERT_TRUE(net_download_file(server.http_base() + "/dl.bin", target, &progress, error));
  EXPECT_EQ(read_text_file(target), data);
  EXPECT_EQ(progress.load(), data.size());

  // Every failure below must leave this text in place, so the target may be replaced only once a
  // whole body has arrived.
  write_text_file(target, "the earlier file");
  struct Case {
    const char* what;
    std::string url;
    bool cancelled;
    std::string message;
  } cases[] = {
      {"404", server.http_base() + "/missing/dl.bin", false, "the server answered 404"},
      {"cancelled", server.http_base() + "/dl.bin", true, "the download stopped"},
      {"cut part-way", server.http_base() + "/cut/dl.bin", false, "the download ended early"},
      {"no server", closed_loopback_base() + "/dl.bin", false, "no connection"},
  };
  for (const Case& c : cases) {
    // Already set when the call begins, so the cancelled row does not depend on timing.
    std::atomic<bool> cancel{c.cancelled};
    EXPECT_FALSE(net_download_file(c.url, target, nullptr, error, &cancel)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
    EXPECT_EQ(read_text_file(target), "the earlier file") << c.what;
    EXPECT_FALSE(fs::exists(with_suffix(target, ".part"))) << c.what;
  }

  // A plain file stands where the target's folder would have to be, so the folder cannot be made.
  // The error names the full target path.
  write_text_file(folder / "afile", "x");
  EXPECT_FALSE(net_download_file(server.http_base() + "/dl.bin", folder / "afile/dl.bin", nullptr, error));
  EXPECT_EQ(error, "cannot write " + (folder / "afile/dl.bin").string());
}

TEST(UpdatesHttp, ranges) {
  NginxServer& server = NginxServer::shared();
  const std::string data = serve_file("range.bin", 250000);
  const std::string base = server.http_base();
  // In the norange rows the server ignores the range and sends the file from byte 0, so the client
  // must drop the first 200000 bytes and keep the next 40000. A range that runs over the end, such
  // as 249000 + 2000 in a file of 250000, is a failure and not a shorter success.
  struct Case {
    const char* what;
    std::string url;
    std::uint64_t offset, length;
    bool ok;
    std::string message;
  } cases[] = {
      {"a 206 answer", base + "/range.bin", 1234, 100000, true, ""},
      {"the last byte", base + "/range.bin", 249999, 1, true, ""},
      {"a 200 answer skipped to the offset", base + "/norange/range.bin", 200000, 40000, true, ""},
      {"through a redirect", base + "/redirect/range.bin", 80, 5, true, ""},
      {"past the end", base + "/range.bin", 249000, 2000, false, "the download ended early"},
      {"a 200 answer too short", base + "/norange/range.bin", 249000, 2000, false, "the download ended early"},
      {"entirely past the end", base + "/range.bin", 300000, 10, false, "the server answered 416"},
      {"404", base + "/missing/range.bin", 0, 80, false, "the server answered 404"},
      {"a dropped connection", base + "/cut/range.bin", 1000, 100000, false, "the download ended early"},
      {"no server", closed_loopback_base() + "/range.bin", 0, 10, false, "no connection"},
      {"a bad address", "range.bin", 0, 10, false, "a bad address"},
  };
  for (const Case& c : cases) {
    // The stale text shows that a successful call clears the error.
    std::string body, error = "stale";
    std::atomic<std::uint64_t> progress{0};
    EXPECT_EQ(net_get_range(body, c.url, c.offset, c.length, error, &progress), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(body, data.substr(std::size_t(c.offset), std::size_t(c.length))) << c.what;
      // Skipped bytes do not count: the norange row reports 40000, not 240000.
      EXPECT_EQ(progress.load(), c.length) << c.what;
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_EQ(error, c.message) << c.what;
    }
  }

  // A length of zero succeeds without asking the server, and still empties the body.
  auto mark = server.log_mark();
  std::string body = "old", error;
  EXPECT_TRUE(net_get_range(body, base + "/range.bin", 5, 0, error));
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(server.requests_since(mark), 0u);
}

// The body bytes of the file answers (200 and 206) in the access log since `mark`: what a download
// cost, without the few bytes of a redirect's or an error's page.
std::uint64_t file_bytes_since(const NginxServer& server, std::uint64_t mark) {
  std::istringstream log(server.access_log().substr(std::size_t(mark)));
  std::uint64_t sum = 0;
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string port, uri;
    int status = 0;
    std::uint64_t bytes = 0;
    // A log line starts with port, address, status and bytes sent; a line that does not parse this
    // way adds nothing.
    if (fields >> port >> uri >> status >> bytes && (status == 200 || status == 206)) sum += bytes;
  }
  return sum;
}

// A part cut short goes on with a range request: the server sends only the missing bytes (counted in
// its log), or, when it serves no ranges, the whole body, which starts the file again.
TEST(UpdatesHttp, a_kept_part_resumes_where_it_stopped) {
  NginxServer& server = NginxServer::shared();
  const std::string data = serve_file("resume.bin", 250000);
  const std::string base = server.http_base();
  // In the redirect row 249999 bytes are kept, so two requests bring a single file byte. With
  // 250005 kept, the range starts past the end: the 416 costs one request and the whole body a
  // second. Without ranges one request is enough, because the 200 answer already is the whole
  // body.
  struct Case {
    const char* what;
    std::string url;
    std::string kept;           // the .part before the call
    std::uint64_t body_bytes;   // what the server sent in all
    std::uint64_t requests;
    std::uint64_t resumed_from;
  } cases[] = {
      {"206: only the missing bytes", base + "/resume.bin", data.substr(0, 100000), 150000, 1, 100000},
      {"a redirect keeps the range", base + "/redirect/resume.bin", data.substr(0, 249999), 1, 2, 249999},
      {"no ranges: the whole body again", base + "/norange/resume.bin", data.substr(0, 100000), 250000, 1, 0},
      {"kept bytes longer than the body: 416, then whole", base + "/resume.bin", data + "extra", 250000, 2, 0},
      {"nothing kept", base + "/resume.bin", "", 250000, 1, 0},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path target = folder / "resume.bin";
    // The kept part is found by name alone, the target's with .part added, so writing that file is
    // all it takes to stage an interrupted download.
    if (!c.kept.empty()) write_text_file(with_suffix(target, ".part"), c.kept);
    std::atomic<std::uint64_t> progress{0};
    std::string error;
    NetResume how;
    const auto mark = server.log_mark();
    ASSERT_TRUE(net_resume_file(c.url, target, &progress, error, nullptr, UINT64_MAX, &how)) << c.what << ": " << error;
    EXPECT_EQ(read_text_file(target), data) << c.what;
    EXPECT_FALSE(fs::exists(with_suffix(target, ".part"))) << c.what;
    EXPECT_EQ(progress.load(), data.size()) << c.what << ": kept bytes count once";
    // Tells how many kept bytes were really used, so it is 0 when a part existed but the body was
    // fetched whole.
    EXPECT_EQ(how.kept, c.resumed_from) << c.what;
    EXPECT_EQ(file_bytes_since(server, mark), c.body_bytes) << c.what << "\n" << server.access_log().substr(mark);
    EXPECT_EQ(server.requests_since(mark), c.requests) << c.what;
  }

  {
    // A 206 that does not go on where the kept bytes end is dropped, and the body comes once more whole.
    TempFolder source;
    write_text_file(source / "resume.bin", data);
    MisbehavingPeer peer("wrong-range", source / "resume.bin");
    ASSERT_TRUE(peer.running());
    TempFolder folder;
    const fs::path target = folder / "resume.bin";
    write_text_file(with_suffix(target, ".part"), data.substr(0, 100000));
    std::atomic<std::uint64_t> progress{0};
    std::string error;
    NetResume how;
    ASSERT_TRUE(net_resume_file(peer.base() + "/resume.bin", target, &progress, error, nullptr, UINT64_MAX, &how)) << error;
    EXPECT_EQ(read_text_file(target), data);
    // The result describes the request that succeeded in the end, not the 206 that was dropped.
    EXPECT_EQ(how.kept, 0u);
    EXPECT_EQ(how.status, 200);
    EXPECT_EQ(progress.load(), data.size());
  }

  // What arrived before a cut or a cancel stays for the next call; an answer that can never be right
  // (a 404, a body past the limit) takes the kept part with it.
  TempFolder folder;
  // The steps from here on share one target, and each starts from the part the step before it left
  // behind, so their order matters.
  const fs::path target = folder / "resume.bin";
  std::string error;
  EXPECT_FALSE(net_resume_file(base + "/cut/resume.bin", target, nullptr, error, nullptr, UINT64_MAX));
  EXPECT_EQ(error, "the download ended early");
  const std::string cut = read_text_file(with_suffix(target, ".part"));
  ASSERT_FALSE(cut.empty());
  // How much arrives before the cut is not fixed, so the test checks for a true beginning of the
  // file. Resuming appends to these bytes, and a wrong one would end up in the finished file.
  EXPECT_EQ(cut, data.substr(0, cut.size()));
  const auto mark = server.log_mark();
  ASSERT_TRUE(net_resume_file(base + "/resume.bin", target, nullptr, error, nullptr, UINT64_MAX));
  EXPECT_EQ(read_text_file(target), data);
  EXPECT_EQ(file_bytes_since(server, mark), data.size() - cut.size());

  // The finished file is removed so that the last check can tell that none of the failing calls
  // created one.
  fs::remove(target);
  write_text_file(with_suffix(target, ".part"), data.substr(0, 1000));
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(net_resume_file(base + "/resume.bin", target, nullptr, error, &cancel, UINT64_MAX));
  EXPECT_EQ(error, "the download stopped");
  EXPECT_EQ(read_text_file(with_suffix(target, ".part")), data.substr(0, 1000));
  // Starts with the 1000 bytes the cancelled call left, which shows that the 404 is what removes
  // them.
  EXPECT_FALSE(net_resume_file(base + "/missing/resume.bin", target, nullptr, error, nullptr, UINT64_MAX));
  EXPECT_EQ(error, "the server answered 404");
  EXPECT_FALSE(fs::exists(with_suffix(target, ".part")));
  // No part is left by now, so the limit of 1000 is broken by the new body of 250000 bytes alone.
  EXPECT_FALSE(net_resume_file(base + "/resume.bin", target, nullptr, error, nullptr, 1000));
  EXPECT_EQ(error, "the download is larger than 1000 bytes");
  EXPECT_FALSE(fs::exists(with_suffix(target, ".part")));
  EXPECT_FALSE(fs::exists(target));
}

TEST(UpdatesHttp, a_stalled_answer_ends_at_the_stall_limit) {
  NginxServer& server = NginxServer::shared();
  NetLimits quick;
  // Keeps the wait short. An answer whose headers never come is reported with the same text as a
  // server that cannot be reached.
  quick.stall_seconds = 2;
  std::string body, error;
  EXPECT_FALSE(net_get_range(body, server.http_base() + "/stall/x", 0, 10, error, nullptr, quick));
  EXPECT_EQ(error, "no connection");
}

}  // namespace

namespace {

// Requests refused by net_cancel_all run again once the case ends, whatever it asserted.
struct AllowRequestsAfter {
  // Done in a destructor because a failed ASSERT returns from the test at once; without it the
  // refusal would carry over into later tests of the process.
  ~AllowRequestsAfter() { net_allow_requests(); }
};

TEST(UpdatesHttpPeers, slow_endless_and_short_answers_end_with_what_happened) {
  MisbehavingPeer drip("drip"), endless("endless"), short_body("short");
  ASSERT_TRUE(drip.running() && endless.running() && short_body.running());
  NetLimits quick;
  quick.stall_seconds = 2;
  std::string body, error;
  // Four bytes a second are a live connection, but not a download.
  EXPECT_FALSE(net_get_range(body, drip.base() + "/part", 0, 50000, error, nullptr, quick));
  // The drip is never silent for two seconds, so the stall check alone would let it run on; the
  // minimum rate is what ends it.
  EXPECT_EQ(error, "the server sent less than 1 KiB a second for 2 seconds");

  {
    // Limits the whole answer, however steadily it arrives. The inner block restores the variable
    // before the requests below, which would otherwise run under the same two seconds.
    ScopedEnv deadline("KORVO_NET_DEADLINE_SECONDS", "2");
    EXPECT_EQ(net_get(drip.base() + "/release", body, error), -1);
    EXPECT_EQ(error, "no whole answer within 2 seconds");
  }
  EXPECT_EQ(net_get(endless.base() + "/release", body, error), -1);
  EXPECT_EQ(error, "the answer is larger than 16 MiB");
  EXPECT_EQ(net_get(short_body.base() + "/release", body, error), -1);
  EXPECT_EQ(error, "the answer was cut short");
  TempFolder folder;
  EXPECT_FALSE(net_download_file(short_body.base() + "/file", folder / "file", nullptr, error));
  EXPECT_EQ(error, "the download ended early");
  // An empty folder means that neither the target nor its .part was left.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(UpdatesHttpPeers, cancel_all_ends_requests_in_flight_and_refuses_new_ones) {
  AllowRequestsAfter allow;
  MisbehavingPeer drip("drip");
  ASSERT_TRUE(drip.running());
  NginxServer& server = NginxServer::shared();
  // One request in its body, one still waiting for the answer's headers; neither would end for minutes.
  std::vector<std::string> urls{drip.base() + "/part", server.http_base() + "/stall/x"};
#ifdef _WIN32
  // Wine's WinHTTP ends a blocked wait for the headers only at its time-out, whoever closes the request.
  urls.pop_back();
#endif
  for (const std::string& url : urls) {
    std::atomic<bool> started{false}, ended{false};
    // A value the request is not expected to return, so the -1 below must have come from the
    // worker.
    int status = 7;
    std::string error;
    // The worker writes status and error by reference. They are not atomic, so they may be read
    // only after the join.
    std::thread worker([&] {
      started.store(true);
      status = net_request(url, {}, [](std::string_view, int) { return true; }, error);
      ended.store(true);
    });
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    // The request may not have reached its wait yet; a cancel must hold for it either way.
    net_cancel_all();
    const bool stopped = wait_until([&] { return ended.load(); });
    if (!stopped) net_allow_requests();  // lets the worker go before the case fails
    worker.join();
    EXPECT_TRUE(stopped) << url;
    EXPECT_EQ(status, -1) << url;
    EXPECT_EQ(error, "the launcher is closing") << url;
    // The refusal outlasts the cancelled request, so it has to be lifted before the next address
    // is tried.
    net_allow_requests();
  }

  // Nothing is in flight this time: new requests must be refused before they reach the server,
  // which the unchanged log confirms.
  net_cancel_all();
  const std::string data = serve_file("after-cancel.bin", 1000);
  std::string body, error;
  auto mark = server.log_mark();
  EXPECT_EQ(net_get(server.http_base() + "/after-cancel.bin", body, error), -1);
  EXPECT_EQ(error, "the launcher is closing");
  EXPECT_FALSE(net_get_range(body, server.http_base() + "/after-cancel.bin", 0, 10, error));
  EXPECT_EQ(error, "the launcher is closing");
  EXPECT_EQ(server.requests_since(mark), 0u);
  net_allow_requests();
  // The same address now answers, so the refusal alone had stopped it.
  EXPECT_EQ(net_get(server.http_base() + "/after-cancel.bin", body, error), 200);
  EXPECT_EQ(body, data);
}

TEST(UpdatesHttp, a_full_disk_is_named_and_leaves_no_partial_file) {
  TempFolder folder;
  // The small disk covers only the download folder. The served file of 2 MiB lies in the server's
  // own folder, so the shortage of space, at a quarter of that size, meets the client and not the
  // server.
  SmallDisk disk(folder.path(), "size=512k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.refusal();
  NginxServer& server = NginxServer::shared();
  serve_file("big.bin", 2 * 1024 * 1024);
  std::string error;
  EXPECT_FALSE(net_download_file(server.http_base() + "/big.bin", folder / "big.bin", nullptr, error));
  EXPECT_EQ(error, "no space left on the disk");
  EXPECT_FALSE(fs::exists(folder / "big.bin.part"));
}

}  // namespace
