// The mod download jobs against the tests' nginx: releases of several parts, with and without digests,
// and each way a download fails.
#include "mods/mod_download.h"

#include "platform/text.h"
#include "updates/http_client.h"
#include "updates/sha256.h"

#include "support/misbehaving_peer.h"
#include "support/release_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Drives whole mod downloads and checks the texts, files and byte counts they leave behind. On the
// ModDownloads fixture, publish() writes the zips and the release's JSON into the server's folder,
// run() starts a job and waits for its worker to leave mod_running, and expect_failed() checks
// what a failure must leave. The fixture's tests share one server, so SetUp() clears its releases
// first; a later publish() in the same test replaces the listing the next run reads. Publishing
// must come before the start. The first test needs no server: it checks only which assets count as
// parts and in what order.
TEST(ModDownloadParts, match_by_lower_cased_prefix_and_sort_by_bytes) {
  std::vector<ReleaseAsset> assets;
  // Two names miss the prefix (brnxhook.zip, my-hdtextures-3.zip), one is no .zip, and three hold
  // a '/', '\\' or ':' that could lead a file name out of its folder.
  for (const char* name : {"hdtextures-2.zip", "HDTextures-1.ZIP", "hdtextures.7z", "hdtextures-10.zip", "brnxhook.zip",
                           "hdtextures/../x.zip", "hdtextures\\x.zip", "hdtextures:x.zip", "my-hdtextures-3.zip"})
    assets.push_back({name, "http://x/" + std::string(name), 1, ""});
  std::vector<std::string> names;
  for (const ReleaseAsset& part : mod_download_parts(assets, "hdtextures")) names.push_back(part.name);
  // Case is ignored for matching but not for sorting: 'H' (0x48) comes before 'h' (0x68), and
  // "-10" before "-2" because '1' is less than '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"HDTextures-1.ZIP", "hdtextures-10.zip", "hdtextures-2.zip"}));

  // With an empty prefix only the length decides: ".zip" has four characters and is dropped,
  // "b.zip" has five and stays.
  std::vector<ReleaseAsset> short_names{{".zip", "u", 1, ""}, {"b.zip", "u", 1, ""}};
  EXPECT_TRUE(mod_download_parts(short_names, "").size() == 1) << "a name needs five characters";
}

// The tests fill this by position, so a new field goes at the end and the order of the others must
// hold.
struct Part {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // inside the zip
  // False publishes a null digest, even if digest_text is set.
  bool digest = true;
  std::string digest_text;  // published instead of the real one when not empty
  std::string url;          // instead of the part on the server when not empty
  std::string size_text;    // published instead of the real size when not empty
  fs::path archive;         // published as it stands instead of zipping `files`, when not empty
};

class ModDownloads : public ::testing::Test {
 protected:
  void SetUp() override { clear_releases(server_); }
  // Zips each part into www/mods/ and publishes the release listing them (decoys included).
  void publish(const std::vector<Part>& parts) {
    std::string assets;
    for (const Part& part : parts) {
      TempFolder source;
      for (const auto& [name, bytes] : part.files) write_text_file(source / name, bytes);
      const fs::path zip = server_.www() / "mods" / part.name;
      fs::create_directories(zip.parent_path());
      fs::remove(zip);
      if (!part.archive.empty())
        fs::copy_file(part.archive, zip);
      else
        ASSERT_EQ(run_shell("cd " + shell_quote(source.path().string()) + " && zip -q -r -0 " + shell_quote(zip.string()) + " ."), 0);
      const std::string digest = part.digest_text.empty() ? sha256_file_hex(zip) : part.digest_text;
      const std::string size = part.size_text.empty() ? std::to_string(fs::file_size(zip)) : part.size_text;
      assets += std::string(assets.empty() ? "" : ",") + "{\"name\": \"" + part.name + "\", \"size\": " + size +
                ", \"digest\": " + (part.digest ? "\"sha256:" + digest + "\"" : "null") +
                ", \"browser_download_url\": \"" + (part.url.empty() ? server_.http_base() + "/mods/" + part.name : part.url) +
                "\"}";
    }
    write_text_file(server_.www() / "repos/tarnwick/brnx-mods/releases/latest",
                    "{\"tag_name\": \"v1\", \"assets\": [" + assets +
                        ", {\"name\": \"hdtextures-notes.txt\", \"size\": 1, \"browser_download_url\": \"x\"}]}");
  }
  // Runs the job on its worker to the end, as the window starts it.
  void run(ModDownload& job) {
    ASSERT_TRUE(start_mod_download(job));
    ASSERT_TRUE(wait_until([&] { return job.state.load() != mod_running; }, std::chrono::seconds(120)))
        << job.display_name << " still downloads";
  }
  void expect_failed(ModDownload& job, const std::string& status) {
    EXPECT_EQ(job.state.load(), mod_failed);
    EXPECT_EQ(job.status_text(), status);
  }

  NginxServer& server_ = NginxServer::shared();
  // Read after the jobs are built, not by their constructors: the failure tests below set it anew
  // and the same hd_ follows.
  ScopedEnv server_env_{"KORVO_UPDATE_SERVER", server_.http_base().c_str()};
  TempFolder root_;
  ModDownload hd_ = make_hd_pack_download(root_.path());
  ModDownload hook_ = make_hook_download(root_.path());
};

TEST_F(ModDownloads, three_parts_install_in_order_and_leave_no_download_folder) {
  publish({{"hdtextures-1.zip", {{"7a03b91e0f47047c-a.png", "one"}, {"same.dds", "1"}}},
           {"hdtextures-2.zip", {{"sub/931f4356ea81a701-b.png", "two"}, {"same.dds", "2"}}, false},
           {"hdtextures-3.zip", {{"4e792bee6537120b-c.png", "three"}, {"same.dds", "3"}}}});
  run(hd_);
  EXPECT_EQ(hd_.state.load(), mod_done);
  EXPECT_EQ(hd_.status_text(), "The HD pack is installed (3 parts).");
  const fs::path replacements = root_ / "Packs/replacements";
  // The entry was packed as sub/931f4356ea81a701-b.png; textures land in replacements without
  // their folders.
  EXPECT_EQ(read_text_file(replacements / "931f4356ea81a701-b.png"), "two") << "the part without digest too";
  // Every part carries a same.dds, and the last one installed wins.
  EXPECT_EQ(read_text_file(replacements / "same.dds"), "3");
  EXPECT_EQ(hd_.bytes_done.load(), hd_.bytes_total.load());
  EXPECT_GT(hd_.bytes_total.load(), 0u);
  EXPECT_FALSE(fs::exists(mod_download_folder(hd_)));
  EXPECT_FALSE(fs::exists(root_ / "Packs/.incoming"));

  // The literal is split because 'E' is a hex digit: "\x7fELF" would read as the escape \x7fE.
  publish({{"BRNXHook.zip", {{"BRNXHook.elf", "\x7f" "ELF"}}, false}});
  run(hook_);
  EXPECT_EQ(hook_.status_text(), "BRNXHook is installed.");
  EXPECT_EQ(read_text_file(root_ / "Packs/BRNXHook.elf"), "\x7f" "ELF");
}

TEST_F(ModDownloads, ten_parts_go_in_byte_order) {
  std::vector<Part> parts;
  // Each part writes its own number to same.png. In byte order they go 1, 10, 2, ... 9, so the
  // file ends as "9".
  for (int i = 1; i <= 10; ++i) parts.push_back({"hdtextures-" + std::to_string(i) + ".zip", {{"same.png", std::to_string(i)}}});
  publish(parts);
  run(hd_);
  EXPECT_EQ(hd_.status_text(), "The HD pack is installed (10 parts).");
  EXPECT_EQ(read_text_file(root_ / "Packs/replacements/same.png"), "9") << "hdtextures-10 comes before hdtextures-2";
}

TEST_F(ModDownloads, a_damaged_or_cut_part_is_never_installed) {
  // Part 2's published digest is not its own. Part 1 is already installed by then and is not
  // rolled back.
  publish({{"hdtextures-1.zip", {{"a-1.png", "good"}}},
           {"hdtextures-2.zip", {{"b-2.png", "bad"}}, true, std::string(64, '0')}});
  run(hd_);
  expect_failed(hd_, "hdtextures-2.zip arrived damaged (its check sum differs); try again.");
  EXPECT_TRUE(fs::exists(root_ / "Packs/replacements/a-1.png")) << "parts before the failure stay installed";
  EXPECT_FALSE(fs::exists(root_ / "Packs/replacements/b-2.png"));

  // /cut/ sends the first 8 KiB and then stalls until the proxy gives up: the body ends early.
  publish({{"hdtextures-1.zip", {{"c-1.png", std::string(200000, 'c')}}, false, "",
            server_.http_base() + "/cut/mods/hdtextures-1.zip"}});
  run(hd_);
  expect_failed(hd_, "hdtextures-1.zip: the download ended early.");
  EXPECT_FALSE(fs::exists(root_ / "Packs/replacements/c-1.png"));

  // Only the part's address is wrong; the release itself is still found, so the 404 is reported
  // against the part.
  publish({{"hdtextures-1.zip", {{"d.png", "x"}}, false, "", server_.http_base() + "/missing/hdtextures-1.zip"}});
  run(hd_);
  expect_failed(hd_, "hdtextures-1.zip: the server answered 404.");
}

TEST_F(ModDownloads, cancel_during_a_part_stops_the_job) {
  // About 3 s at 64 KiB a second: the cancel lands while the part still comes in, however slow the test.
  publish({{"hdtextures-1.zip", {{"c-1.png", std::string(200000, 'c')}}, false, "",
            server_.http_base() + "/slow/mods/hdtextures-1.zip"},
           {"hdtextures-2.zip", {{"c-2.png", "two"}}}});
  ASSERT_TRUE(start_mod_download(hd_));
  // Waits for the first bytes, so the cancel hits a running transfer. Watching the state too ends
  // the wait at once if the job fails early.
  ASSERT_TRUE(wait_until([&] { return hd_.bytes_done.load() != 0 || hd_.state.load() != mod_running; }, 60s, 1ms));
  hd_.cancel.store(true);
  ASSERT_TRUE(wait_until([&] { return hd_.state.load() != mod_running; }, 60s)) << "the cancel was not seen";
  expect_failed(hd_, "The download was cancelled.");
  EXPECT_FALSE(fs::exists(root_ / "Packs/replacements"));

  // hd_.cancel is still true here; the run succeeds only if the start resets it.
  publish({{"hdtextures-1.zip", {{"c-1.png", "one"}}}});
  run(hd_);
  EXPECT_EQ(hd_.status_text(), "The HD pack is installed.") << "a new start clears the cancel";
}

// The lines of the access log since `mark` that ask for `uri`.
std::vector<std::string> requests_for(const NginxServer& server, std::uint64_t mark, const std::string& uri) {
  std::vector<std::string> lines;
  std::istringstream log(server.access_log().substr(std::size_t(mark)));
  for (std::string line; std::getline(log, line);)
    if (line.find(" " + uri + " ") != std::string::npos) lines.push_back(line);
  return lines;
}

// A zip in `folder` holding one file of `size` random bytes, so it does not compress.
fs::path make_part(const fs::path& folder, const std::string& name, std::size_t size, std::uint64_t seed) {
  TempFolder source;
  write_text_file(source / ("7a03b91e0f47047" + std::to_string(seed) + "-x.png"), random_bytes(size, seed));
  const fs::path zip = folder / name;
  EXPECT_EQ(run_shell("cd " + shell_quote(source.path().string()) + " && zip -q -0 " + shell_quote(zip.string()) + " *"), 0);
  return zip;
}

TEST_F(ModDownloads, a_cancel_in_the_second_part_keeps_the_first_and_the_next_start_goes_on_from_there) {
  TempFolder work;
  const fs::path one = make_part(work.path(), "hdtextures-1.zip", 100000, 1);
  const fs::path two = make_part(work.path(), "hdtextures-2.zip", 600000, 2);
  // The second part at 64 KiB a second: the cancel lands while it still comes in.
  publish({{"hdtextures-1.zip", {}, true, "", "", "", one},
           {"hdtextures-2.zip", {}, true, "", server_.http_base() + "/slow/mods/hdtextures-2.zip", "", two}});
  ASSERT_TRUE(start_mod_download(hd_));
  const std::uint64_t size_one = fs::file_size(one), size_two = fs::file_size(two);
  ASSERT_TRUE(wait_until([&] { return hd_.bytes_done.load() > size_one + 100000 || hd_.state.load() != mod_running; }, 60s, 1ms));
  hd_.cancel.store(true);
  ASSERT_TRUE(wait_until([&] { return hd_.state.load() != mod_running; }, 60s));
  expect_failed(hd_, "The download was cancelled.");
  const fs::path folder = mod_download_folder(hd_);
  EXPECT_EQ(read_text_file(folder / "hdtextures-1.zip"), read_text_file(one)) << "the checked part stays";
  EXPECT_EQ(read_text_file(folder / mod_verified_record),
            sha256_file_hex(one) + " " + std::to_string(size_one) + " hdtextures-1.zip\n");
  const std::uint64_t kept = fs::file_size(folder / "hdtextures-2.zip.part");
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, size_two);

  // As after a restart of the launcher: its start clears leftovers, and a new job object runs.
  clear_download_leftovers(root_.path());
  publish({{"hdtextures-1.zip", {}, true, "", "", "", one}, {"hdtextures-2.zip", {}, true, "", "", "", two}});
  ModDownload again = make_hd_pack_download(root_.path());
  const std::uint64_t mark = server_.log_mark();
  run(again);
  EXPECT_EQ(again.status_text(), "The HD pack is installed (2 parts).");
  EXPECT_TRUE(requests_for(server_, mark, "/mods/hdtextures-1.zip").empty()) << server_.access_log().substr(mark);
  const std::vector<std::string> second = requests_for(server_, mark, "/mods/hdtextures-2.zip");
  ASSERT_EQ(second.size(), 1u) << server_.access_log().substr(mark);
  EXPECT_NE(second[0].find(" 206 " + std::to_string(size_two - kept) + " bytes=" + std::to_string(kept) + "- "),
            std::string::npos) << second[0];
  EXPECT_EQ(again.bytes_done.load(), again.bytes_total.load());
  EXPECT_EQ(again.bytes_kept.load(), size_one + kept) << "what was on disk is no part of the speed";
  EXPECT_FALSE(fs::exists(folder)) << "every part is installed: the downloads go";
  EXPECT_EQ(installed_mod_version(root_.path(), "hdtextures"), "v1");
}

// A part cut short is resumed; when the whole then fails its check, the kept bytes may be what is
// wrong, so it comes once more whole; a server without ranges sends it whole at once.
TEST_F(ModDownloads, a_resumed_part_that_fails_its_check_comes_once_more_whole) {
  TempFolder work;
  const fs::path zip = make_part(work.path(), "hdtextures-1.zip", 200000, 3);
  const std::string bytes = read_text_file(zip);
  struct Case {
    const char* what;
    std::string kept;         // the .part left by an earlier run
    std::string digest;       // published instead of the real one when not empty
    const char* location;     // where the part is served
    std::vector<std::string> answers;  // status and body bytes of each request for it
    const char* status;
  } cases[] = {
      {"kept bytes of another file", random_bytes(50000, 9), "", "/mods/", {"206 " + std::to_string(bytes.size() - 50000), "200 " + std::to_string(bytes.size())},
       "The HD pack is installed."},
      {"a part that is damaged on the server", bytes.substr(0, 50000), std::string(64, '0'), "/mods/",
       {"206 " + std::to_string(bytes.size() - 50000), "200 " + std::to_string(bytes.size())},
       "hdtextures-1.zip arrived damaged (its check sum differs); try again."},
      {"a server without ranges", bytes.substr(0, 50000), "", "/norange/mods/", {"200 " + std::to_string(bytes.size())},
       "The HD pack is installed."},
  };
  for (const Case& c : cases) {
    write_text_file(mod_download_folder(hd_) / "hdtextures-1.zip.part", c.kept);
    publish({{"hdtextures-1.zip", {}, true, c.digest, server_.http_base() + c.location + "hdtextures-1.zip", "", zip}});
    const std::uint64_t mark = server_.log_mark();
    run(hd_);
    EXPECT_EQ(hd_.status_text(), c.status) << c.what;
    const std::vector<std::string> lines = requests_for(server_, mark, std::string(c.location) + "hdtextures-1.zip");
    ASSERT_EQ(lines.size(), c.answers.size()) << c.what << "\n" << server_.access_log().substr(mark);
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_NE(lines[i].find(" " + c.answers[i] + " "), std::string::npos) << c.what << ": " << lines[i];
    EXPECT_FALSE(fs::exists(mod_download_folder(hd_) / "hdtextures-1.zip.part")) << c.what;
    EXPECT_FALSE(fs::exists(mod_download_folder(hd_) / "hdtextures-1.zip")) << c.what << ": nothing damaged is kept";
  }
}

TEST_F(ModDownloads, a_job_destroyed_while_it_downloads_cancels_instead_of_finishing) {
  // 1 MiB at 64 KiB a second: a job that only waited for its worker would finish and install the part.
  publish({{"hdtextures-1.zip", {{"s-1.png", std::string(1048576, 's')}}, false, "",
            server_.http_base() + "/slow/mods/hdtextures-1.zip"}});
  auto job = std::make_unique<ModDownload>("hdtextures", "The HD pack", root_.path());
  ASSERT_TRUE(start_mod_download(*job));
  ASSERT_TRUE(wait_until([&] { return job->bytes_done.load() != 0 || job->state.load() != mod_running; }, 60s, 1ms));
  const fs::path folder = mod_download_folder(*job);
  job.reset();
  EXPECT_TRUE(fs::exists(folder / "hdtextures-1.zip.part")) << "kept for the next start to go on from";
  EXPECT_FALSE(fs::exists(folder / "hdtextures-1.zip"));
  EXPECT_FALSE(fs::exists(root_ / "Packs/replacements/s-1.png"));
}

TEST_F(ModDownloads, release_and_server_failures_have_their_texts) {
  publish({{"brnxhook.zip", {{"BRNXHook.elf", "x"}}}});
  run(hd_);
  expect_failed(hd_, "The HD pack is not in the release.");

  // The name and digest are right, so the download succeeds and the refusal comes from the
  // installer.
  publish({{"hdtextures-1.zip", {{"readme.md", "no textures"}}}});
  run(hd_);
  expect_failed(hd_, "Not installed: the zip holds no textures, text packs or BRNXHook.");

  fs::remove(server_.www() / "repos/tarnwick/brnx-mods/releases/latest");
  run(hd_);
  expect_failed(hd_, "The release is not published yet.");
  {
    // Overrides the fixture's address until the end of this block.
    ScopedEnv broken("KORVO_UPDATE_SERVER", (server_.http_base() + "/status500").c_str());
    run(hd_);
    expect_failed(hd_, "GitHub answered 500.");
  }
  {
    // Port 9 on loopback: nobody listens there.
    ScopedEnv nobody("KORVO_UPDATE_SERVER", closed_loopback_base().c_str());
    run(hd_);
    expect_failed(hd_, "No connection to GitHub.");
  }
  {
    // The peer's answer has no end, so only the size cap can finish this run.
    MisbehavingPeer endless("endless");
    ASSERT_TRUE(endless.running());
    ScopedEnv endless_server("KORVO_UPDATE_SERVER", endless.base().c_str());
    run(hd_);
    expect_failed(hd_, "The release's description: the answer is larger than 16 MiB.");
  }
}

// A part is installed as a picked zip is, under the same caps: a part that would unpack to 1000 times
// its size writes nothing and fails the job with the installer's reason.
TEST_F(ModDownloads, a_part_that_is_a_zip_bomb_fails_the_job_and_writes_nothing) {
  TempFolder work;
  write_text_file(work / "bomb/7a03b91e0f47047c-1.png", "");
  resize_sparse(work / "bomb/7a03b91e0f47047c-1.png", 300u << 20);
  ASSERT_EQ(run_shell("cd " + shell_quote((work / "bomb").string()) + " && zip -q ../bomb.zip *"), 0);
  publish({{"hdtextures-1.zip", {}, true, "", "", "", work / "bomb.zip"}});
  run(hd_);
  expect_failed(hd_, "Not installed: the zip is too large (it would unpack to 300.0 MB from " +
                         format_megabytes(fs::file_size(work / "bomb.zip")) + ").");
  EXPECT_FALSE(fs::exists(root_ / "Packs/replacements"));
  EXPECT_FALSE(fs::exists(root_ / "Packs/.incoming"));
}

TEST_F(ModDownloads, too_little_free_space_fails_before_any_download) {
  TempFolder small_root;
  SmallDisk disk(small_root.path(), "size=4m");
  ASSERT_TRUE(disk.mounted()) << disk.refusal();
  ModDownload job = make_hd_pack_download(small_root.path());
  publish({{"hdtextures-1.zip", {{"a-1.png", std::string(100000, 'a')}}}});
  // Taken after publishing and just before the run, so that only this job's requests are counted.
  std::uint64_t mark = server_.log_mark();
  run(job);
  const std::uint64_t size = job.bytes_total.load();
  // The need is twice the parts' size plus the margin. bytes_total is already set although no part
  // was fetched.
  expect_failed(job, "Not enough free space: it needs about " + format_megabytes(2 * size + mod_free_space_margin) +
                         ", the drive has " + format_megabytes(4 * 1048576) + ".");
  EXPECT_EQ(server_.requests_since(mark), 1u) << "only the release was asked for";
  EXPECT_FALSE(fs::exists(small_root / "Packs/replacements"));

  // Sizes that would wrap round to a few bytes if added plainly: the sum stays at its largest.
  for (const char* huge : {"1000000000000000000000000000000", "18446744073709551615"}) {
    // The first number does not fit 64 bits and the second is the largest that does; both count as
    // UINT64_MAX. Part 2's real size n would wrap the sum to n - 1, and the doubling and margin
    // must not wrap it either.
    publish({{"hdtextures-1.zip", {{"a-1.png", "a"}}, true, "", "", huge}, {"hdtextures-2.zip", {{"b-2.png", "b"}}}});
    mark = server_.log_mark();
    run(job);
    expect_failed(job, "Not enough free space: it needs about " + format_megabytes(UINT64_MAX) + ", the drive has " +
                           format_megabytes(4 * 1048576) + ".");
    EXPECT_EQ(server_.requests_since(mark), 1u) << huge;
  }
}

TEST_F(ModDownloads, a_part_stops_at_the_size_the_release_gives_it) {
  // 300 KB that do not compress, listed as 1,000 bytes and without a digest: the size alone stops it.
  publish({{"hdtextures-1.zip", {{"big-1.png", random_bytes(300000, 5)}}, false, "", "", "1000"}});
  run(hd_);
  expect_failed(hd_, "hdtextures-1.zip: the download is larger than 1000 bytes.");
  // The limit may be noticed only after a chunk has been counted, so the total can pass 1000 by up
  // to one chunk, far below the 300,000 bytes on offer.
  EXPECT_LE(hd_.bytes_done.load(), 1000u + net_chunk_size);
  EXPECT_FALSE(fs::exists(root_ / "Packs/replacements/big-1.png"));
}

}  // namespace
