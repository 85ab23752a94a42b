// --update-now end to end: the launcher program itself, against nginx, on a temporary install folder.
#include "updates/lzms_container.h"
#include "updates/package_format.h"

#include "support/misbehaving_peer.h"
#include "support/release_fixture.h"
#include "platform/names.h"
#include "platform/files.h"
#include "updates/sha256.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct LauncherRun {
  int code = -1;
  std::string output;
};

class UpdatesNow : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_releases(server_);  // another case's release must not be the one this case finds
    fs::copy_file(launcher_program(), install_ / launcher_program_name);
    fs::permissions(install_ / launcher_program_name, fs::perms(0755));
    // The release's launcher is a real, runnable program too: the build's, with a few bytes more.
    write_text_file(release_ / launcher_program_name, read_text_file(launcher_program()) + "release two");
    write_text_file(release_ / "bin/ps2EntryRunner", "runner " + std::string(5000, 'r'));
    write_text_file(release_ / "bin/libgame.so", std::string(100000, 'g'));
    write_text_file(release_ / "data/notes.txt", "version two\n");
  }

  // `before`: shell words run first ("export A=b && "); `server`: the release server instead of nginx.
  LauncherRun update_now(const std::string& before = "", const std::string& server = "",
                         const std::string& way = "--update-now") {
    LauncherRun run;
    run.code = run_shell(before + "cd " + shell_quote(install_.path().string()) + " && KORVO_UPDATE_SERVER=" +
                         shell_quote(server.empty() ? server_.http_base() : server) + " BRNX_ROOT=" + shell_quote(install_.path().string()) +
                         " " + program_runner() + "./" + std::string(launcher_program_name) + " " + way,
                         &run.output);
    std::erase(run.output, '\r');  // a Windows program ends its console lines in CR LF
    return run;
  }
  // The release's files as a package, LZMS parts and all.
  fs::path publish_release(const std::string& tag) {
    return publish_folder(server_, release_.path(), tag, "KorvoRecomp-files.kvpak", "", "");
  }
  std::vector<PackageEntry> published_entries(std::string* checksum, std::uint64_t* list_length = nullptr) {
    std::string bytes = read_text_file(package_);
    auto header = parse_package_header(bytes);
    std::vector<PackageEntry> entries;
    if (!header || !parse_file_list(bytes.substr(80, header->list_length), entries)) ADD_FAILURE();
    *checksum = header ? header->list_sha256 : "";
    if (list_length) *list_length = header ? header->list_length : 0;
    return entries;
  }

  NginxServer& server_ = NginxServer::shared();
  TempFolder release_, install_;
  fs::path package_;
};

TEST_F(UpdatesNow, keeps_the_folder_equal_to_the_release_fetching_only_what_differs) {
  const std::string old_launcher = read_text_file(install_ / launcher_program_name);
  package_ = publish_release("v2.0");
  std::string sum;
  std::vector<PackageEntry> entries = published_entries(&sum);
  std::uint64_t to_download = 0;
  for (const PackageEntry& e : entries) to_download += e.stored_size;

  LauncherRun first = update_now();
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.output, "release v2.0 (checksum " + sum + "): 4 files, " + std::to_string(to_download) +
                              " bytes to download\n  " + std::string(launcher_program_name) +
                              "\n  bin/libgame.so\n  bin/ps2EntryRunner\n  data/notes.txt\ninstalled: v2.0, checksum " + sum +
                              "\nupdater: installed\n");
  for (std::string_view path : {launcher_program_name, std::string_view("bin/ps2EntryRunner"),
                                 std::string_view("bin/libgame.so"), std::string_view("data/notes.txt")})
    EXPECT_EQ(read_text_file(install_ / path), read_text_file(release_ / path)) << path;
  EXPECT_EQ(read_text_file(with_suffix(install_ / launcher_program_name, ".old")), old_launcher);

  // The replaced launcher runs, clears its old copy, and finds nothing to do.
  LauncherRun second = update_now();
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(second.output, "installed: v2.0, checksum " + sum + "\nupdater: up to date\n");
  EXPECT_FALSE(fs::exists(with_suffix(install_ / launcher_program_name, ".old")));

  // One changed file: the check's three answers and that file's part are all that is served.
  write_text_file(release_ / "data/notes.txt", "version 2.1\n");
  package_ = publish_release("v2.1");
  std::uint64_t list_length = 0;
  entries = published_entries(&sum, &list_length);
  const PackageEntry& notes = entries.back();
  ASSERT_EQ(notes.path, "data/notes.txt");
  const std::uint64_t release_json_size = fs::file_size(server_.www() / "repos/tarnwick/korvo-recomp/releases/latest");
  auto mark = server_.log_mark();
  LauncherRun third = update_now();
  EXPECT_EQ(third.code, 0);
  EXPECT_EQ(third.output, "release v2.1 (checksum " + sum + "): 1 files, " + std::to_string(notes.stored_size) +
                              " bytes to download\n  data/notes.txt\ninstalled: v2.1, checksum " + sum +
                              "\nupdater: installed\n");
  EXPECT_EQ(server_.requests_since(mark), 4u);
  EXPECT_EQ(server_.body_bytes_since(mark), release_json_size + 80 + list_length + notes.stored_size);
  EXPECT_EQ(read_text_file(install_ / "data/notes.txt"), "version 2.1\n");
}

// Files that do not compress are stored as they are and need no LZMS decoder, so this run is the same on
// every system (Wine's Cabinet.dll has none): the download, the check sums and the swap of --update-now.
TEST_F(UpdatesNow, a_release_of_stored_parts_installs_and_is_then_up_to_date) {
  TempFolder stored;
  std::mt19937 noise(7);
  auto random_text = [&noise](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(noise());
    return bytes;
  };
  write_text_file(stored / "bin/ps2EntryRunner", random_text(70000));
  write_text_file(stored / "data/noise.bin", random_text(5000));
  package_ = publish_folder(server_, stored.path(), "v4.0");
  std::string sum;
  for (const PackageEntry& e : published_entries(&sum)) ASSERT_EQ(e.method, 0) << e.path;

  LauncherRun first = update_now();
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.output, "release v4.0 (checksum " + sum + "): 2 files, 75000 bytes to download\n  bin/ps2EntryRunner\n"
                          "  data/noise.bin\ninstalled: v4.0, checksum " + sum + "\nupdater: installed\n");
  for (const char* path : {"bin/ps2EntryRunner", "data/noise.bin"})
    EXPECT_EQ(read_text_file(install_ / path), read_text_file(stored / path)) << path;
  EXPECT_EQ(update_now().output, "installed: v4.0, checksum " + sum + "\nupdater: up to date\n");
}

TEST_F(UpdatesNow, rollback_puts_the_earlier_release_back_and_the_next_update_brings_the_later_again) {
  LauncherRun nothing = update_now("", "", "--rollback");
  EXPECT_EQ(nothing.code, 1);
  EXPECT_EQ(nothing.output, "updater: failed: no files were kept from an update\n");

  fs::remove(release_ / launcher_program_name);  // the launcher that runs stays the build's
  package_ = publish_release("v1.0");
  ASSERT_EQ(update_now().code, 0);
  std::string v1_sum;
  published_entries(&v1_sum);
  const std::string v1_runner = read_text_file(install_ / "bin/ps2EntryRunner");
  const std::string v1_library = read_text_file(install_ / "bin/libgame.so");

  write_text_file(release_ / "bin/libgame.so", std::string(90000, 'h'));
  write_text_file(release_ / "data/added.txt", "only in two\n");
  package_ = publish_release("v2.0");
  std::string v2_sum;
  published_entries(&v2_sum);
  ASSERT_EQ(update_now().code, 0);
  ASSERT_EQ(read_text_file(install_ / "bin/libgame.so"), std::string(90000, 'h'));

  LauncherRun back = update_now("", "", "--rollback");
  EXPECT_EQ(back.code, 0) << back.output;
  EXPECT_EQ(back.output, "going back from v2.0 to v1.0: 1 files to put back (100000 bytes), 1 to remove\n"
                         "installed: v1.0, checksum " + v1_sum + "\nupdater: went back\n");
  EXPECT_EQ(read_text_file(install_ / "bin/libgame.so"), v1_library);
  EXPECT_EQ(read_text_file(install_ / "bin/ps2EntryRunner"), v1_runner);
  EXPECT_FALSE(fs::exists(install_ / "data/added.txt"));
  EXPECT_EQ(update_now("", "", "--rollback").output, "installed: v1.0, checksum " + v1_sum +
                                                          "\nupdater: failed: no files were kept from an update\n");

  LauncherRun again = update_now();
  EXPECT_EQ(again.code, 0) << again.output;
  EXPECT_NE(again.output.find("installed: v2.0, checksum " + v2_sum + "\nupdater: installed\n"), std::string::npos)
      << again.output;
  EXPECT_EQ(read_text_file(install_ / "data/added.txt"), "only in two\n");
}

TEST_F(UpdatesNow, failures_end_in_their_message_and_exit_code) {
  // Nothing published (an earlier test of this program may have left a release on the shared server).
  fs::remove(server_.www() / "repos/tarnwick/korvo-recomp/releases/latest");
  LauncherRun none = update_now();
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.output, "updater: no release\n");

  package_ = publish_release("v3.0");
  std::string sum;
  std::vector<PackageEntry> entries = published_entries(&sum);
  std::string bytes = read_text_file(package_);
  bytes[std::size_t(entries.back().offset + 3)] ^= 1;  // data/notes.txt is stored as it is
  write_text_file(package_, bytes);
  const std::string launcher_before = read_text_file(install_ / launcher_program_name);

  LauncherRun damaged = update_now();
  EXPECT_EQ(damaged.code, 1);
  EXPECT_NE(damaged.output.find("\nupdater: failed: data/notes.txt arrived damaged (its check sum differs)\n"),
            std::string::npos) << damaged.output;
  EXPECT_EQ(damaged.output.find("installed:"), std::string::npos);
  EXPECT_EQ(read_text_file(install_ / launcher_program_name), launcher_before);
  EXPECT_FALSE(fs::exists(install_ / "bin/ps2EntryRunner"));
}

// Neither a release description nor a part that drips holds --update-now for long.
TEST_F(UpdatesNow, a_dripping_server_ends_in_a_time_out_with_its_message) {
  MisbehavingPeer drip("drip");
  ASSERT_TRUE(drip.running());
  const std::string first = update_now("export KORVO_NET_DEADLINE_SECONDS=2 && ", drip.base()).output;
  EXPECT_EQ(first, "updater: failed: the release's description: no whole answer within 2 seconds\n");

  const std::string list = std::string(64, 'a') + " 100000 0 100000 4096 slow.bin\n";
  std::string package = std::string(package_signature) + std::string(8, '\0') + sha256_hex(list) + list;
  package[8] = char(list.size());
  package.resize(4096, '\0');
  write_text_file(release_ / "slow.kvpak", package);
  MisbehavingPeer slow_part("package-drip", release_ / "slow.kvpak");
  ASSERT_TRUE(slow_part.running());
  publish_json(server_, release_json("vSlow", "", std::string(package_asset_name), slow_part.base() + "/slow.kvpak", 4096));
  LauncherRun second = update_now("export KORVO_NET_STALL_SECONDS=2 && ");
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.output.find("\nupdater: failed: slow.bin: the server sent less than 1 KiB a second for 2 seconds\n"),
            std::string::npos) << second.output;
}

// A list may declare any size: a part is written as it arrives, never gathered in memory, so a server
// that streams a 10^15-byte part forever meets the disk's end, not the memory's.
TEST_F(UpdatesNow, a_huge_part_from_an_endless_server_is_never_held_in_memory) {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "needs an address-space limit on the launcher (none under Wine or the sanitizers)";
#endif
  const std::string list = std::string(64, 'a') + " 1000000000000000 0 1000000000000000 4096 big.bin\n";
  std::string package = std::string(package_signature) + std::string("\0\0\0\0\0\0\0\0", 8) + sha256_hex(list) + list;
  package[8] = char(list.size());
  package.resize(4096, '\0');  // the part starts where the file ends: the peer then never stops
  write_text_file(release_ / "big.kvpak", package);
  MisbehavingPeer peer("package", release_ / "big.kvpak");
  ASSERT_TRUE(peer.running());
  publish_json(server_, release_json("vBig", "", std::string(package_asset_name), peer.base() + "/big.kvpak", 4096));
  SmallDisk staging(install_ / ".update", "size=16m");
  if (!staging.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << staging.refusal();

  // 1 GiB of address space: the launcher's own needs fit many times over, a gathered part does not.
  LauncherRun run = update_now("ulimit -v 1048576 && ");
  EXPECT_EQ(run.code, 1) << run.output;
  EXPECT_NE(run.output.find("\nupdater: failed: cannot write big.bin (is the disk full?)\n"), std::string::npos)
      << run.output;
}

}  // namespace
