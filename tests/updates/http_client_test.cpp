#include "updates/http_client.h"

#include "support/nginx_server.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A file of distinct bytes in www, so any shifted range shows.
std::string serve_file(const std::string& name, std::size_t size) {
  std::string data(size, '\0');
  std::mt19937 random{std::uint32_t(size)};
  for (char& c : data) c = char(random());
  write_text_file(NginxServer::shared().www() / name, data);
  return data;
}

TEST(UpdatesHttp, bad_addresses_make_no_request) {
  NginxServer& server = NginxServer::shared();
  auto mark = server.log_mark();
  for (const std::string& url : {std::string("127.0.0.1/x"), std::string("ftp://127.0.0.1/x"),
                                 std::string("http://"), server.http_base() + "/caf\xC3\xA9"}) {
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
  EXPECT_NE(server.access_log().substr(mark).find(
                "\"KorvoRecomp-Launcher\" \"application/vnd.github+json, */*\""), std::string::npos);

  EXPECT_EQ(net_get(server.http_base() + "/redirect/get.bin", body, error), 200);
  EXPECT_EQ(body, data);
  for (const char* path : {"/missing/get.bin", "/nothing-here"}) {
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
  serve_file("endless.bin", net_memory_cap + 100000);
  std::string body, error;
  EXPECT_EQ(net_get(server.http_base() + "/endless.bin", body, error), -1);
  EXPECT_EQ(error, "the download stopped");
  EXPECT_GE(body.size(), net_memory_cap);
  EXPECT_LT(body.size(), net_memory_cap + net_chunk_size + 1);
}

TEST(UpdatesHttp, tls_is_verified_and_https_never_falls_back_to_http) {
  NginxServer& server = NginxServer::shared();
  const std::string data = serve_file("tls.bin", 5000);
  std::string body, error;
  EXPECT_EQ(net_get(server.https_base() + "/tls.bin", body, error), 0);  // nobody trusts the certificate
  EXPECT_EQ(error, "no connection");
  EXPECT_EQ(net_get(server.http_base() + "/to-https/tls.bin", body, error), 0);
  EXPECT_EQ(error, "no connection");

#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP trusts only the system's certificate store; the client takes no certificate of its own";
#endif
  NetLimits trusting;
  trusting.trusted_certificates = server.certificate().string();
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
  EXPECT_EQ(net_request(server.https_base() + "/to-http/tls.bin", {}, collect, error, nullptr, trusting), 302);
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(server.requests_since(mark), 1u);  // the http address was never asked
}

TEST(UpdatesHttp, download_into_a_file) {
  NginxServer& server = NginxServer::shared();
  const std::string data = serve_file("dl.bin", 300000);
  TempFolder folder;
  const fs::path target = folder / "sub/dir/dl.bin";
  std::atomic<std::uint64_t> progress{0};
  std::string error;
  ASSERT_TRUE(net_download_file(server.http_base() + "/dl.bin", target, &progress, error));
  EXPECT_EQ(read_text_file(target), data);
  EXPECT_EQ(progress.load(), data.size());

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
    std::atomic<bool> cancel{c.cancelled};
    EXPECT_FALSE(net_download_file(c.url, target, nullptr, error, &cancel)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
    EXPECT_EQ(read_text_file(target), "the earlier file") << c.what;
    EXPECT_FALSE(fs::exists(with_suffix(target, ".part"))) << c.what;
  }

  write_text_file(folder / "afile", "x");
  EXPECT_FALSE(net_download_file(server.http_base() + "/dl.bin", folder / "afile/dl.bin", nullptr, error));
  EXPECT_EQ(error, "cannot write " + (folder / "afile/dl.bin").string());
}

TEST(UpdatesHttp, ranges) {
  NginxServer& server = NginxServer::shared();
  const std::string data = serve_file("range.bin", 250000);
  const std::string base = server.http_base();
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
    std::string body, error = "stale";
    std::atomic<std::uint64_t> progress{0};
    EXPECT_EQ(net_get_range(body, c.url, c.offset, c.length, error, &progress), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(body, data.substr(std::size_t(c.offset), std::size_t(c.length))) << c.what;
      EXPECT_EQ(progress.load(), c.length) << c.what;
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_EQ(error, c.message) << c.what;
    }
  }

  auto mark = server.log_mark();
  std::string body = "old", error;
  EXPECT_TRUE(net_get_range(body, base + "/range.bin", 5, 0, error));
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(server.requests_since(mark), 0u);
}

TEST(UpdatesHttp, a_stalled_answer_ends_at_the_stall_limit) {
  NginxServer& server = NginxServer::shared();
  NetLimits quick;
  quick.stall_seconds = 2;
  std::string body, error;
  EXPECT_FALSE(net_get_range(body, server.http_base() + "/stall/x", 0, 10, error, nullptr, quick));
  EXPECT_EQ(error, "no connection");
}

}  // namespace
