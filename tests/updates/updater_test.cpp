/*
 * Drives the updater through whole checks, installs and rollbacks against a local web server, and
 * compares the resulting folders byte for byte. The fixture builds a small release in one
 * temporary folder, packs and publishes it, and lets the updater work on a second folder. A check
 * must find an update before an install is accepted, so the tests call the check and install
 * helpers in that order and then read state, message and files. The server is shared between
 * tests, and so is the environment variable that points the updater at it, which is why set-up
 * clears earlier releases. Tests outside the fixture call the file comparison directly, starve a
 * forked child of threads, or pin the state names.
 */
#include "updates/updater.h"
#include "updates/file_swap.h"
#include "updates/sha256.h"
#include "updates/lzms_container.h"

#include "platform/processes.h"
#include "support/misbehaving_peer.h"
#include "support/release_fixture.h"
#include "platform/names.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace {

// The same size and seed give the same bytes in every run, since the standard fixes the mt19937
// sequence. Another seed gives other content of equal length, which is how tests make a changed
// file that its size does not betray.
std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  std::mt19937 random(seed);
  for (char& c : data) c = char(random());
  return data;
}

// The size is a lower bound: whole lines are added until it is reached, so the text ends with a
// newline and may run over by part of a line. The repetition makes it compressible, unlike
// random_bytes.
std::string text_lines(std::size_t size, const std::string& word) {
  std::string data;
  for (int i = 0; data.size() < size; ++i) data += word + " " + std::to_string(i) + "\n";
  return data;
}

// Every regular file under a folder with its bytes (".update" and "*.old" included, so leftovers show).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Keys use forward slashes on every system, so they compare equal to the paths in a package
  // list. Folders themselves get no entry, so an empty one left behind does not show here and
  // needs its own fs::exists test.
  for (auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().lexically_relative(folder).generic_string()] = read_text_file(e.path());
  return files;
}

// Waits for one state to be left, not for another to be reached, so a failure ends the wait as
// promptly as a success. On a timeout the fatal assertion returns from this helper only; the
// caller carries on and reads whatever state there is.
void wait_while(const Updater& updater, UpdateState busy) {
  ASSERT_TRUE(wait_until([&] { return updater.state() != busy; }, std::chrono::seconds(120)))
      << "still " << update_state_name(busy);
}

class UpdatesEngine : public ::testing::Test {
 protected:
  // Five files cover the shapes a package must carry: the launcher itself, random bytes, long
  // repetitive text, a path with a space, and an empty file that has no part to download.
  void SetUp() override {
    clear_releases(server_);
    // The literal is split after \x7f because a hex escape takes every hex digit that follows:
    // written in one piece, the E of ELF would be read as part of the number.
    write_text_file(release_ / launcher_program_name, "\x7f" "ELF new launcher " + random_bytes(3000, 1));
    write_text_file(release_ / "bin/ps2EntryRunner", random_bytes(70000, 2));
    write_text_file(release_ / "bin/libgame.so", text_lines(400000, "symbol"));
    write_text_file(release_ / "data/my level.dat", text_lines(90000, "tile"));
    write_text_file(release_ / "empty.cfg", "");
    publish();
  }
  // Packs whatever release_ holds at the time of the call, so a test edits that folder first and
  // publishes afterwards. It also points package_ at the new package, which the tests that damage
  // one rely on.
  void publish(const std::string& tag = "v1.0") {
    package_ = publish_folder(server_, release_.path(), tag, "KorvoRecomp-files.kvpak", "", "");
  }

  // Relies on start_check having left the previous state by the time it returns; otherwise
  // wait_while would end at once and the old state would be taken for the result.
  UpdateState check() {
    updater_.start_check(install_.path());
    wait_while(updater_, UpdateState::Checking);
    return updater_.state();
  }
  // The wait on Downloading covers the swap into place as well: the state that follows is the
  // final one, Installed or Failed. Call it after a check that returned Available, since a start
  // in another state is ignored.
  UpdateState install() {
    updater_.start_install(install_.path());
    wait_while(updater_, UpdateState::Downloading);
    return updater_.state();
  }
  // Keeps the order of changed_entries, so comparisons with this result test the order as well as
  // the set of paths.
  std::vector<std::string> changed_paths() {
    std::vector<std::string> paths;
    for (const PackageEntry& e : updater_.changed_entries()) paths.push_back(e.path);
    return paths;
  }
  // Rewrites the package's file list (same length) and its checksum in the header.
  void rewrite_list(const std::string& from, const std::string& to) {
    std::string bytes = read_text_file(package_);
    // The length is stored low byte first from byte 8: 2C 01 00 gives 0x2C + 0x01 * 256 = 300. The
    // casts matter where char is signed, as a byte of 0x80 or more would otherwise turn negative
    // and spoil the higher bits.
    std::uint32_t length = std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8 | std::uint8_t(bytes[10]) << 16;
    // The list starts at byte 80, after 16 bytes of signature and length and the 64 hex digits of
    // its checksum.
    std::string list = bytes.substr(80, length);
    std::size_t at = list.find(from);
    ASSERT_NE(at, std::string::npos);
    list.replace(at, from.size(), to);
    // An equal length keeps the header's length field and the offsets of the parts valid, so
    // nothing but the list's text and checksum changes.
    ASSERT_EQ(list.size(), length);
    bytes.replace(80, length, list);
    // With a checksum that matches the altered list, the updater cannot turn it down as damaged in
    // transit and has to judge the content itself.
    bytes.replace(16, 64, sha256_hex(list));
    write_text_file(package_, bytes);
  }
  PackageEntry entry_of(const std::string& path) {
    for (const PackageEntry& e : updater_.changed_entries())
      if (e.path == path) return e;
    // A function that returns a value cannot use a fatal assertion, so an unknown path marks the
    // test as failed and the caller goes on with an empty entry.
    ADD_FAILURE() << path;
    return {};
  }

  // Must be declared before server_env_, whose initialiser calls it: members are built in the
  // order of their declaration.
  NginxServer& server_ = NginxServer::shared();
  ScopedEnv server_env_{"KORVO_UPDATE_SERVER", server_.http_base().c_str()};
  TempFolder release_, install_;
  fs::path package_;
  // Declared last and therefore destroyed first, while the folders its work refers to still exist.
  Updater updater_;
};

TEST_F(UpdatesEngine, fresh_install_then_up_to_date_fetching_only_parts) {
  // Requests are counted from a mark in the server's log, because the server is shared and its log
  // may hold earlier traffic.
  auto mark = server_.log_mark();
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  EXPECT_EQ(server_.requests_since(mark), 3u);  // release, header, list
  EXPECT_EQ(updater_.release().tag, "v1.0");
  EXPECT_EQ(updater_.release().notes, "Notes of v1.0");
  EXPECT_EQ(changed_paths(), (std::vector<std::string>{std::string(launcher_program_name), "bin/libgame.so", "bin/ps2EntryRunner",
                                                       "data/my level.dat", "empty.cfg"}));
  EXPECT_EQ(entry_of("bin/libgame.so").method, 1);
  std::uint64_t parts = 0;
  for (const PackageEntry& e : updater_.changed_entries()) parts += e.stored_size;
  // The figure to download is the sum of the sizes as packed, not as unpacked. It stays below the
  // package's size because the header and the list are not part of it.
  EXPECT_EQ(updater_.download_size(), parts);
  EXPECT_LT(parts, fs::file_size(package_));

  mark = server_.log_mark();
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  EXPECT_EQ(server_.requests_since(mark), 4u);  // one per part; the empty file needs none
  // Equality, not an upper bound: the install fetches neither the list again nor a byte beyond the
  // parts.
  EXPECT_EQ(server_.body_bytes_since(mark), parts);
  EXPECT_DOUBLE_EQ(updater_.progress(), 1.0);
  EXPECT_TRUE(updater_.restart_needed());

  auto installed = snapshot(install_.path());
  auto expected = snapshot(release_.path());
  // The installer writes this record itself, one line of tag and list checksum, so it is the
  // single file expected beyond the release's own.
  expected["bin/release.txt"] = "v1.0 " + updater_.list_checksum() + "\n";
  EXPECT_EQ(installed, expected);  // no .update, no .old, nothing else
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat((install_ / launcher_program_name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // a program arrives runnable
#endif

  ASSERT_EQ(check(), UpdateState::UpToDate);
  EXPECT_TRUE(updater_.changed_entries().empty());
}

TEST_F(UpdatesEngine, only_files_that_differ_are_in_the_update) {
  // Copies the release by hand, so the updater has no record of an install and must reach its
  // verdict from the files alone.
  for (auto& [path, bytes] : snapshot(release_.path())) write_text_file(install_ / path, bytes);
  ASSERT_EQ(check(), UpdateState::UpToDate);
  // Matching files count as installed even if no install ever ran.
  EXPECT_EQ(read_installed_release(install_.path()).tag, "v1.0");

  std::string runner = read_text_file(install_ / "bin/ps2EntryRunner");
  // One flipped bit leaves the size as it was, so only comparing the content can find the
  // difference.
  runner[100] ^= 1;  // same size, other content
  write_text_file(install_ / "bin/ps2EntryRunner", runner);
  fs::remove(install_ / "data/my level.dat");
  fs::create_directories(install_ / "data/my level.dat");  // a folder where a file belongs
  fs::remove(install_ / "empty.cfg");
  ASSERT_EQ(check(), UpdateState::Available);
  EXPECT_EQ(changed_paths(), (std::vector<std::string>{"bin/ps2EntryRunner", "data/my level.dat", "empty.cfg"}));
}

TEST_F(UpdatesEngine, check_failures_name_their_cause) {
  const std::string base = server_.http_base();
  // Taken before the first case, since several cases overwrite the package on the server.
  std::string good_package = read_text_file(package_);
  MisbehavingPeer drip("drip"), endless("endless"), short_body("short");
  ASSERT_TRUE(drip.running() && endless.running() && short_body.running());
  // Makes the dripping server fail after two seconds instead of the usual wait; the figure also
  // appears in the message expected for that case.
  ScopedEnv deadline("KORVO_NET_DEADLINE_SECONDS", "2");
  // Each case gives a way to break the set-up and the state and message it must lead to. Byte 7 is
  // the last of the signature, byte 90 lies ten bytes into the list, and a cut at 100 leaves 20
  // bytes of list. "../e.cfg/" has the nine characters of "empty.cfg", as rewrite_list demands.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    UpdateState state;
    std::string message;
  } cases[] = {
      {"no release yet", [&] { fs::remove(server_.www() / "repos/tarnwick/korvo-recomp/releases/latest"); },
       UpdateState::NoRelease, ""},
      {"no server", [&] { set_environment("KORVO_UPDATE_SERVER", closed_loopback_base()); }, UpdateState::Failed,
       "no connection to GitHub"},
      {"a server error", [&] { set_environment("KORVO_UPDATE_SERVER", (base + "/status500")); },
       UpdateState::Failed, "GitHub answered 500"},
      {"a release that drips", [&] { set_environment("KORVO_UPDATE_SERVER", drip.base()); }, UpdateState::Failed,
       "the release's description: no whole answer within 2 seconds"},
      {"a release without end", [&] { set_environment("KORVO_UPDATE_SERVER", endless.base()); }, UpdateState::Failed,
       "the release's description: the answer is larger than 16 MiB"},
      {"a release cut short", [&] { set_environment("KORVO_UPDATE_SERVER", short_body.base()); }, UpdateState::Failed,
       "the release's description: the answer was cut short"},
      {"no package asset",
       [&] { publish_json(server_, release_json("v9", "", "Other.zip", base + "/dl/KorvoRecomp-files.kvpak", 1)); },
       UpdateState::Failed, "the release v9 has no package of files (" + std::string(package_asset_name) + ")"},
      {"only the other platform's package",
       [&] {
         // Picks whichever of the two names this build does not look for, so the case means the
         // same on each platform.
         const std::string other = package_asset_name == "KorvoRecomp-files.kvpak"
                                       ? "KorvoRecomp-files-linux-x86_64.kvpak" : "KorvoRecomp-files.kvpak";
         // The link leads to a package that does exist, which leaves the asset's name as the one
         // reason to refuse the release.
         publish_json(server_, release_json("v9", "", other, base + "/dl/KorvoRecomp-files.kvpak", 1));
       },
       UpdateState::Failed, "the release v9 has no package of files (" + std::string(package_asset_name) + ")"},
      {"the package is missing",
       [&] { publish_json(server_, release_json("v9", "", std::string(package_asset_name), base + "/dl/gone.kvpak", 1)); },
       UpdateState::Failed, "the release's package: the server answered 404"},
      {"a newer format", [&] { std::string p = good_package; p[7] = 2; write_text_file(package_, p); },
       UpdateState::Failed, "the release's package is not one the launcher reads (a newer format?)"},
      {"the list cut short", [&] { write_text_file(package_, good_package.substr(0, 100)); }, UpdateState::Failed,
       "the release's file list: the download ended early"},
      {"a list byte altered", [&] { std::string p = good_package; p[90] ^= 1; write_text_file(package_, p); },
       UpdateState::Failed, "the release's file list is damaged"},
      {"a path leaving the folder, checksum and all", [&] { rewrite_list("empty.cfg", "../e.cfg/"); },
       UpdateState::Failed, "the release's file list is damaged"},
  };
  for (const Case& c : cases) {
    write_text_file(package_, good_package);
    // Puts back the release description that an earlier case removed or replaced. The reset has to
    // come before arrange, or it would undo the case's own damage.
    publish();
    // Some cases point the updater at another server, and without this the next case would still
    // talk to that one.
    set_environment("KORVO_UPDATE_SERVER", base);
    c.arrange();
    EXPECT_EQ(check(), c.state) << c.what;
    EXPECT_EQ(updater_.error_message(), c.message) << c.what;
    if (c.state == UpdateState::Failed) {
      updater_.start_install(install_.path());  // only an available update installs
      // Read without waiting: had the install been accepted, the state would have left Failed by
      // now.
      EXPECT_EQ(updater_.state(), UpdateState::Failed) << c.what;
    }
  }
  EXPECT_TRUE(snapshot(install_.path()).empty());
  // This is where "../e.cfg/" would have landed if the path had been followed out of the install
  // folder.
  EXPECT_FALSE(fs::exists(install_.path().parent_path() / "e.cfg"));
}

TEST_F(UpdatesEngine, sizes_the_list_declares_add_up_without_wrapping) {
  // Two parts of 19 digits each: a plain sum would wrap round to a small figure to download.
  const std::string big = "9999999999999999999";
  // Each line is 116 bytes long, so the list comes to 232 and its length fits the single byte set
  // below. A list over 255 bytes would need the next length byte too.
  const std::string list = std::string(64, 'a') + " " + big + " 0 " + big + " 80 a.bin\n" + std::string(64, 'b') +
                           " " + big + " 0 " + big + " 80 b.bin\n";
  // Only a header and a list: a check reads nothing further, so the declared parts need not exist.
  std::string package = std::string(package_signature) + std::string(8, '\0') + sha256_hex(list) + list;
  package[8] = char(list.size());
  write_text_file(package_, package);
  ASSERT_EQ(check(), UpdateState::Available);
  // Each figure fits 64 bits by itself, but the sum, 19999999999999999998, exceeds the largest
  // value, 18446744073709551615. Wrapped, it would read 1553255926290448382; the total must stop
  // at the maximum instead.
  EXPECT_EQ(updater_.download_size(), UINT64_MAX);
}

TEST_F(UpdatesEngine, a_bad_part_fails_the_install_before_any_file_changes) {
  // Every file gets content that differs from the release, so all of them are due for a swap and
  // any that happened too early would show.
  for (auto& [path, bytes] : snapshot(release_.path())) write_text_file(install_ / path, "old " + path);
  const auto before = snapshot(install_.path());
  ASSERT_EQ(check(), UpdateState::Available);
  // Needs an entry whose bytes lie in the package unpacked. If the level file was packed, the
  // runner's random bytes serve instead.
  const PackageEntry stored = entry_of("data/my level.dat").method == 0 ? entry_of("data/my level.dat")
                                                                        : entry_of("bin/ps2EntryRunner");
  // LZMS-packed where this system unpacks LZMS, else stored too: the damage and its message are the same.
  const PackageEntry packed = entry_of("bin/libgame.so");
  const std::string good = read_text_file(package_);
  // Returns a fresh copy of the good package with one bit flipped, so the damage of one case does
  // not carry into another. Offsets count from the start of the package, not from the end of the
  // list.
  auto altered_at = [&](std::uint64_t offset) {
    std::string p = good;
    p[std::size_t(offset)] ^= 0x40;
    return p;
  };
  struct Case {
    const char* what;
    std::string package;
    std::string message;
  } cases[] = {
      {"a stored part altered", altered_at(stored.offset + stored.stored_size / 2),
       stored.path + " arrived damaged (its check sum differs)"},
      {"a packed part's data altered", altered_at(packed.offset + packed.stored_size / 2),
       packed.path + " arrived damaged (its check sum differs)"},
      {"a packed part's length altered", altered_at(packed.offset + 24 + 1),
       packed.path + " arrived damaged (its check sum differs)"},
      {"the package cut before the last part", good.substr(0, std::size_t(stored.offset + 10)),
       stored.path + ": the download ended early"},
  };
  for (const Case& c : cases) {
    fs::remove_all(install_ / ".update");  // each case from the start: no parts staged by the one before
    write_text_file(package_, c.package);
    // The check still succeeds on a damaged package, because the damage lies in the parts and a
    // check reads just the header and the list.
    ASSERT_EQ(check(), UpdateState::Available) << c.what;
    EXPECT_EQ(install(), UpdateState::Failed) << c.what;
    EXPECT_EQ(updater_.error_message(), c.message) << c.what;
    auto now = snapshot(install_.path());
    // Staged parts may remain after a failure, so they are taken out before the comparison. erase
    // already returns the next element, which is why the loop header has no step of its own.
    for (auto it = now.begin(); it != now.end();)
      it = it->first.rfind(".update/", 0) == 0 ? now.erase(it) : std::next(it);
    EXPECT_EQ(now, before) << c.what;
    EXPECT_FALSE(updater_.restart_needed());
  }
}

TEST_F(UpdatesEngine, servers_that_ignore_ranges_or_drop_the_connection) {
  // A server that answers every range with the whole package still yields exactly each part.
  package_ = publish_folder(server_, release_.path(), "v1.1", "KorvoRecomp-files.kvpak", server_.http_base() + "/norange", "");
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  // With the whole package as the answer to each range, the updater has to cut the wanted part out
  // itself; the checksums would expose a wrong cut.
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  EXPECT_EQ(read_text_file(install_ / "bin/libgame.so"), read_text_file(release_ / "bin/libgame.so"));

  // One that drops the connection part-way through a part larger than what it sends at once.
  write_text_file(release_ / "bin/ps2EntryRunner", random_bytes(70000, 3));
  // A second changed file that comes after the runner in the list, so the failed download has work
  // left that must not be carried out.
  write_text_file(release_ / "empty.cfg", "now with text");
  package_ = publish_folder(server_, release_.path(), "v1.2", "KorvoRecomp-files.kvpak", server_.http_base() + "/cut", "");
  const auto before = snapshot(install_.path());
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  EXPECT_EQ(install(), UpdateState::Failed);
  EXPECT_EQ(updater_.error_message(), "bin/ps2EntryRunner: the download ended early");
  // The snapshot includes .update, so this also shows that no piece of the broken part was left
  // there as a staged file.
  EXPECT_EQ(snapshot(install_.path()), before);
}

// A download that broke off keeps the parts it staged whole; the next one fetches only the others, and a
// staged file that no longer matches the list is fetched again.
TEST_F(UpdatesEngine, an_install_started_again_fetches_only_the_parts_not_staged_whole) {
  ASSERT_EQ(check(), UpdateState::Available);
  // A copy, because the second check below replaces the updater's own list with a shorter account
  // of what is left.
  const std::vector<PackageEntry> entries = updater_.changed_entries();
  std::uint64_t all_parts = 0;
  for (const PackageEntry& e : entries) all_parts += e.stored_size;
  const std::string good = read_text_file(package_);
  // Cut in the middle of the part that lies last in the package.
  PackageEntry last;
  // Looks for the highest offset among entries that have bytes. An empty file is passed over, as
  // there is nothing in it to cut.
  for (const PackageEntry& e : entries)
    if (e.stored_size && e.offset >= last.offset) last = e;
  // Cut after the check, so the install works from a list that promises more than the server can
  // now deliver.
  write_text_file(package_, good.substr(0, std::size_t(last.offset + last.stored_size / 2)));
  ASSERT_EQ(install(), UpdateState::Failed);
  ASSERT_EQ(updater_.error_message(), last.path + ": the download ended early");
  std::uint64_t staged_parts = 0;
  std::vector<PackageEntry> staged;
  // The comma joins both actions under the one condition: the size and the entry are recorded
  // together or not at all.
  for (const PackageEntry& e : entries)
    if (fs::exists(install_ / ".update" / e.path)) staged_parts += e.stored_size, staged.push_back(e);
  ASSERT_GE(staged.size(), 2u) << "the parts before the cut are staged";
  EXPECT_FALSE(fs::exists(install_ / ".update" / last.path));
  const PackageEntry tampered = staged.front();
  // Filled to the exact unpacked size, so that only hashing the staged file can tell it is wrong.
  write_text_file(install_ / ".update" / tampered.path, std::string(tampered.unpacked_size, 'x'));

  write_text_file(package_, good);
  ASSERT_EQ(check(), UpdateState::Available);
  // All parts, less the staged ones, plus the one that was spoilt. With parts of 10, 20, 30 and
  // 40, the 40 cut off and the 10 tampered with, that is 100 - 60 + 10 = 50: the missing 40 and
  // the 10 to fetch again.
  EXPECT_EQ(updater_.download_size(), all_parts - staged_parts + tampered.stored_size) << "the check says what is left";
  // Marked after the check, so its requests do not count towards the bytes the install fetches.
  const std::uint64_t mark = server_.log_mark();
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  const std::uint64_t fetched = server_.body_bytes_since(mark);
  EXPECT_EQ(fetched, all_parts - staged_parts + tampered.stored_size) << "the whole, staged parts are not fetched again";
  EXPECT_EQ(updater_.bytes_total(), all_parts - staged_parts + tampered.stored_size) << "progress counts what is left";
  for (const PackageEntry& e : entries)
    EXPECT_EQ(read_text_file(install_ / e.path), read_text_file(release_ / e.path)) << e.path;
  EXPECT_FALSE(fs::exists(install_ / ".update"));
}

TEST_F(UpdatesEngine, swapping_keeps_the_old_launcher_and_what_was_swapped) {
  write_text_file(install_ / launcher_program_name, "old launcher");
#ifndef _WIN32
  ::chmod((install_ / launcher_program_name).c_str(), 0750);
#endif
  write_text_file(install_ / "bin/libgame.so", "old library");
  // Blocks the creation of the data folder, which makes the swap fail in the middle of the list,
  // after the files under bin are already in place.
  write_text_file(install_ / "data", "a file where a folder belongs");
  ASSERT_EQ(check(), UpdateState::Available);
  EXPECT_EQ(install(), UpdateState::Failed);
  // A file where the folder belongs: the system's reason, not a game that does not run.
  EXPECT_EQ(updater_.error_message().rfind("cannot replace data/my level.dat (", 0), 0u) << updater_.error_message();
  EXPECT_EQ(updater_.error_message().find("game"), std::string::npos) << updater_.error_message();

  // Files before it in the list are in place; the launcher's old copy stays for the running program.
  EXPECT_EQ(read_text_file(install_ / launcher_program_name), read_text_file(release_ / launcher_program_name));
  EXPECT_EQ(read_text_file(with_suffix(install_ / launcher_program_name, ".old")), "old launcher");
  // True although the install failed: the launcher on disk is already the new one, while the
  // running program is still the old.
  EXPECT_TRUE(updater_.restart_needed());
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat((install_ / launcher_program_name).c_str(), &st), 0);
  // The mode set on the old launcher carries over to its replacement; a newly arrived program
  // would have 0755.
  EXPECT_EQ(st.st_mode & 0777, 0750u);
#endif
  EXPECT_EQ(read_text_file(install_ / "bin/libgame.so"), read_text_file(release_ / "bin/libgame.so"));
  // An .old copy is kept for the launcher alone; other files lose theirs once the new one is in
  // place.
  EXPECT_FALSE(fs::exists(install_ / "bin/libgame.so.old"));
  EXPECT_EQ(read_text_file(install_ / "data"), "a file where a folder belongs");

  ASSERT_EQ(check(), UpdateState::Available);
  // The files swapped before the failure now match the release, so a second attempt has just the
  // rest to do.
  EXPECT_EQ(changed_paths(), (std::vector<std::string>{"data/my level.dat", "empty.cfg"}));
  fs::remove(install_ / "data");
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  EXPECT_EQ(check(), UpdateState::UpToDate);
  EXPECT_FALSE(fs::exists(install_ / ".update"));
}

// A rename over a running program succeeds here; the game would be left with old and new files mixed.
TEST_F(UpdatesEngine, nothing_is_swapped_while_a_program_in_the_folder_runs) {
  fs::create_directories(install_ / "bin");
  fs::copy_file(standin_game_program(), install_ / "bin/ps2EntryRunner");
  write_text_file(install_ / "data/my level.dat", "old level");
  // The hold file and the working folder lie outside the install folder, so the program's own
  // location is what ties it to the install.
  TempFolder elsewhere;
  write_text_file(elsewhere / "hold", "");
  ProcessOptions options;
  options.working_folder = elsewhere.path();
  options.environment = {"STANDIN_HOLD=" + (elsewhere / "hold").string()};
  int pid = 0, error = 0;
  ASSERT_TRUE(start_process(install_ / "bin/ps2EntryRunner", {}, options, pid, error)) << error;
  const std::string running_program = read_text_file(install_ / "bin/ps2EntryRunner");

  ASSERT_EQ(check(), UpdateState::Available);
  EXPECT_EQ(install(), UpdateState::Failed);
  // The path is built with fs::path because this message uses the system's own separator, unlike
  // those that quote a path from the list.
  EXPECT_EQ(updater_.error_message(), "cannot replace the files while " + (fs::path("bin") / "ps2EntryRunner").string() +
                                          " runs (is the game running?)");
  EXPECT_EQ(read_text_file(install_ / "bin/ps2EntryRunner"), running_program);
  EXPECT_EQ(read_text_file(install_ / "data/my level.dat"), "old level");

  fs::remove(elsewhere / "hold");
  // Exit code 0 shows that the program ran to its normal end and was not disturbed by the refused
  // install. Waiting here also ensures it is gone before the next part begins.
  EXPECT_EQ(wait_for_process(pid), 0);

  // The game the launcher starts may lie outside the folder (found beside the launcher): named, it counts.
  const fs::path outside_game = elsewhere / "ps2EntryRunner";
  fs::copy_file(standin_game_program(), outside_game);
  write_text_file(elsewhere / "hold", "");
  ASSERT_TRUE(start_process(outside_game, {}, options, pid, error)) << error;
  ASSERT_EQ(check(), UpdateState::Available);
  // Called directly because the install helper passes the folder alone, and here the game's path
  // has to be named as well.
  updater_.start_install(install_.path(), outside_game);
  wait_while(updater_, UpdateState::Downloading);
  EXPECT_EQ(updater_.state(), UpdateState::Failed);
  EXPECT_EQ(updater_.error_message(),
            "cannot replace the files while " + outside_game.string() + " runs (is the game running?)");
  EXPECT_EQ(read_text_file(install_ / "data/my level.dat"), "old level");
  fs::remove(elsewhere / "hold");
  EXPECT_EQ(wait_for_process(pid), 0);

  // The same update goes through once nothing runs, so the refusals left no state that blocks a
  // later attempt.
  ASSERT_EQ(check(), UpdateState::Available);
  EXPECT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  EXPECT_EQ(read_text_file(install_ / "data/my level.dat"), read_text_file(release_ / "data/my level.dat"));
}

#ifdef _WIN32
// A file of the folder held open without sharing by a program that is not the game's (an antivirus, a
// backup): the swap waits for it a moment, then fails naming that cause, not a running game.
TEST_F(UpdatesEngine, a_file_held_by_another_program_is_named_as_such) {
  write_text_file(install_ / "data/my level.dat", "old level");
  TempFolder elsewhere;
  fs::copy_file(standin_game_program(), elsewhere / "holder.exe");
  write_text_file(elsewhere / "hold", "");
  ProcessOptions options;
  options.working_folder = elsewhere.path();
  options.environment = {"STANDIN_HOLD=" + (elsewhere / "hold").string(),
                         "STANDIN_LOCK=" + (install_ / "data/my level.dat").string()};
  int pid = 0, error = 0;
  ASSERT_TRUE(start_process(elsewhere / "holder.exe", {}, options, pid, error)) << error;
  // The process has started but may not have locked the file yet. Its marker is awaited for up to
  // 500 * 10 ms = 5 seconds; without it the install could run before the lock is there and
  // succeed.
  for (int i = 0; i < 500 && !fs::exists(elsewhere / "standin-locked"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(elsewhere / "standin-locked"));

  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  EXPECT_EQ(install(), UpdateState::Failed);
  // The holder runs from another folder and is not named as the game, so the message must blame
  // the file's use and not a running game.
  EXPECT_EQ(updater_.error_message(), "cannot replace data/my level.dat (in use by another program)");
  fs::remove(elsewhere / "hold");
  EXPECT_EQ(wait_for_process(pid), 0);
  EXPECT_EQ(read_text_file(install_ / "data/my level.dat"), "old level");

  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  EXPECT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  EXPECT_EQ(read_text_file(install_ / "data/my level.dat"), read_text_file(release_ / "data/my level.dat"));
}
#endif

TEST_F(UpdatesEngine, a_failed_swap_puts_the_old_file_back) {
  // A list naming one path twice: the second swap finds its staged file already used and fails after
  // the file in place was moved aside. The file must not go missing.
  write_text_file(release_ / "twice/a1", "first");
  write_text_file(release_ / "twice/a2", "second");
  publish();
  // The two names are equally long, as rewrite_list requires. The first match is the second file's
  // path, so afterwards both entries read twice/a1.
  rewrite_list("twice/a2", "twice/a1");
  write_text_file(install_ / "twice/a1", "installed before");
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  EXPECT_EQ(install(), UpdateState::Failed);
  EXPECT_EQ(updater_.error_message(), "cannot replace twice/a1 (" + file_error_text(ENOENT) + ")");
  // Both parts are staged before any swap, under one path, so the later content overwrites the
  // earlier and the first swap puts "second" in place. The second swap moves it aside, finds
  // nothing staged, and has to move it back.
  EXPECT_EQ(read_text_file(install_ / "twice/a1"), "second");
  EXPECT_FALSE(fs::exists(install_ / "twice/a1.old"));
}

TEST_F(UpdatesEngine, starts_out_of_turn_are_ignored) {
  updater_.start_install(install_.path());
  EXPECT_EQ(updater_.state(), UpdateState::Idle);
  // With no download begun there is no total to divide by, and progress must still be a plain
  // zero.
  EXPECT_EQ(updater_.progress(), 0.0);
  ASSERT_EQ(check(), UpdateState::Available);
  ASSERT_EQ(install(), UpdateState::Installed);
  updater_.start_install(install_.path());
  EXPECT_EQ(updater_.state(), UpdateState::Installed);
  // A check started while one runs is ignored; the readers answer from any thread meanwhile.
  updater_.start_check(install_.path());
  updater_.start_check(install_.path());
  // Polls without a pause, so that its reads of the list, the release and the state overlap with
  // the worker as often as possible. The casts to void discard the first two results and leave the
  // state as the condition.
  std::thread reader([&] {
    static_cast<void>(wait_until(
        [&] { return (void)updater_.changed_entries(), (void)updater_.release(), updater_.state() != UpdateState::Checking; },
        std::chrono::seconds(60), std::chrono::milliseconds(0)));
  });
  wait_while(updater_, UpdateState::Checking);
  // Must be reached even if the wait above timed out, since destroying a thread that is still
  // joinable ends the program. wait_while returns normally in that case, so it is.
  reader.join();
  EXPECT_EQ(updater_.state(), UpdateState::UpToDate);
}

// The files are hashed largest first on every core, but what the check reports must stay the entries that
// differ, in list order: each size class once as it is, once with its last byte changed, once a byte longer,
// and once missing, listed in an order that is neither by size nor by name.
TEST(UpdatesEngineHashing, changed_entries_keep_list_order_for_files_of_every_size) {
  TempFolder folder;
  const std::size_t sizes[] = {0, 1, 100, 65536, (1u << 20) + 1, 5u << 20};
  enum Kind { Same, LastByte, Longer, Missing };
  std::vector<PackageEntry> entries;
  std::vector<std::string> expected;
  std::uint32_t seed = 0;
  for (Kind kind : {Longer, Same, Missing, LastByte}) {
    for (std::size_t size : sizes) {
      // An empty file has no last byte to change, and back() on an empty string is undefined. That
      // leaves 4 * 6 - 1 = 23 entries, of which the 6 unchanged ones must not be reported.
      if (kind == LastByte && size == 0) continue;
      std::string path = "size" + std::to_string(size) + "/kind" + std::to_string(int(kind));
      // A new seed for each file gives each non-empty one its own content, so a result matched to
      // the wrong entry would not pass unnoticed.
      std::string bytes = random_bytes(size, ++seed), on_disk = bytes;
      if (kind == LastByte) on_disk.back() ^= 1;
      if (kind == Longer) on_disk += 'x';
      if (kind != Missing) write_text_file(folder / path, on_disk);
      // The entry describes the release's bytes, not those written to disk; the gap between the
      // two is what the comparison must find.
      entries.push_back({sha256_hex(bytes), bytes.size(), 0, bytes.size(), 80, path});
      if (kind != Same) expected.push_back(path);
    }
  }
  std::vector<std::string> changed;
  for (const PackageEntry& e : compute_changed_entries(entries, folder.path())) changed.push_back(e.path);
  EXPECT_EQ(changed, expected);
}

#ifndef _WIN32
// Runs `body` in a child process whose address space has room for small allocations but not for another
// thread's stack; the child's exit code, 3 when an exception escaped (which ends the launcher), or 128 + the
// signal that ended it.
int run_without_room_for_threads(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::uint64_t pages = 0;
    // The first number in statm is the process's total address space, counted in pages.
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    // Allows what is already mapped plus 6 MiB. With 50000 pages of 4096 bytes that is 204800000 +
    // 6291456 = 211091456 bytes: enough for small allocations, far too little for the 64 MiB stack
    // requested below.
    limit.rlim_cur = limit.rlim_max = rlim_t(pages * std::uint64_t(::sysconf(_SC_PAGESIZE)) + (6u << 20));
    ::setrlimit(RLIMIT_AS, &limit);
    // Threads that ended earlier in this program leave their stacks cached, and a new thread may take one
    // without new memory: new threads ask for stacks larger than any of those.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t(64) << 20);
    // Without the larger default stack a thread might start after all and the test would prove
    // nothing, so a failure here gets its own exit code, 2.
    if (pthread_setattr_default_np(&attr) != 0) std::_Exit(2);
    // Stays 3 unless the body returns, so an exception that escapes it is told apart from the
    // results 0 and 1.
    int code = 3;
    try {
      code = body();
    } catch (...) {
    }
    std::_Exit(code);  // no destructors: the parent's server and folders stay as they are
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal cannot be mistaken for a result of the body: an abort, signal 6,
  // comes back as 134.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif
TEST(UpdatesEngineThreads, no_thread_to_be_had_is_a_message_not_a_crash) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no fork and no address-space limit to refuse a thread";
#else
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own memory does not fit a tight address-space limit";
#endif
  TempFolder folder;
  std::vector<PackageEntry> entries;
  for (int i = 0; i < 20; ++i) {
    std::string path = "f" + std::to_string(i), bytes = random_bytes(1000, std::uint32_t(i));
    write_text_file(folder / path, bytes);
    entries.push_back({sha256_hex(bytes), bytes.size(), 0, bytes.size(), 80, path});
  }
  // Same length as before but from another seed, so f7 is the one file that differs and hashing is
  // needed to find it.
  write_text_file(folder / "f7", random_bytes(1000, 99));
  // Comparing files hashes on helper threads; without them the calling thread does all of it.
  EXPECT_EQ(run_without_room_for_threads([&] {
              // The verdict travels as the exit code, because an expectation that failed inside
              // the child would not be recorded in the parent's test run.
              std::vector<PackageEntry> changed = compute_changed_entries(entries, folder.path());
              return changed.size() == 1 && changed[0].path == "f7" ? 0 : 1;
            }), 0);
  // A check or install whose worker cannot start ends in "failed" with the reason.
  EXPECT_EQ(run_without_room_for_threads([&] {
              Updater updater;
              updater.start_check(folder.path());
              // No wait is needed: when the worker cannot start, the failure has to be set by the
              // time start_check returns.
              return updater.state() == UpdateState::Failed &&
                             updater.error_message().rfind("the update could not start (", 0) == 0
                         ? 0 : 1;
            }), 0);
#endif
}

// Every file outside the kept set, with its bytes.
std::map<std::string, std::string> game_files(const fs::path& folder) {
  std::map<std::string, std::string> files = snapshot(folder);
  // The slash belongs to the prefix, so a folder whose name merely begins like the kept set's
  // stays in the result.
  std::erase_if(files, [](const auto& file) { return file.first.rfind(std::string(kept_set_folder_name) + "/", 0) == 0; });
  return files;
}

TEST_F(UpdatesEngine, going_back_puts_the_earlier_release_back_byte_for_byte_and_the_next_update_keeps_anew) {
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  EXPECT_FALSE(fs::exists(install_ / kept_set_folder_name)) << "a first download has nothing to go back to";
  const std::map<std::string, std::string> v1 = snapshot(install_.path());

  write_text_file(release_ / launcher_program_name, "\x7f" "ELF launcher two " + random_bytes(5000, 3));
  write_text_file(release_ / "bin/libgame.so", text_lines(300000, "symbol two"));
  write_text_file(release_ / "data/sub/added.dat", random_bytes(20000, 4));
  publish("v2.0");
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  std::map<std::string, std::string> v2 = game_files(install_.path());
  // The old launcher copy is not part of the release, and whether it is present depends on the
  // steps taken, so it is left out of the comparisons.
  v2.erase(std::string(launcher_program_name) + ".old");
  KeptSet kept;
  ASSERT_TRUE(read_kept_set(install_.path(), kept));
  EXPECT_EQ(kept.before.tag, "v1.0");
  EXPECT_EQ(kept.after.tag, "v2.0");
  EXPECT_EQ(kept.after.checksum, read_installed_release(install_.path()).checksum);
  std::vector<std::string> replaced;
  for (const KeptFile& file : kept.replaced) replaced.push_back(file.path);
  // Only files whose content changed between the releases are kept; the runner, the level and the
  // empty file are the same in both.
  EXPECT_EQ(replaced, (std::vector<std::string>{std::string(launcher_program_name), "bin/libgame.so"}));
  // A file new in v2.0 has no earlier version to keep. Its path alone is recorded, so that going
  // back can remove it.
  EXPECT_EQ(kept.added, std::vector<std::string>{"data/sub/added.dat"});
  // Counts the sizes of the earlier versions, which are the ones the set stores, not those of the
  // files that replaced them.
  EXPECT_EQ(kept_set_bytes(kept), v1.at(std::string(launcher_program_name)).size() + v1.at("bin/libgame.so").size());
  EXPECT_EQ(kept_set_problem(install_.path(), kept), "");

  updater_.start_rollback(install_.path());
  wait_while(updater_, UpdateState::GoingBack);
  ASSERT_EQ(updater_.state(), UpdateState::WentBack) << updater_.error_message();
  EXPECT_TRUE(updater_.restart_needed()) << "the launcher's own program was put back";
  std::map<std::string, std::string> back = snapshot(install_.path());
  back.erase(std::string(launcher_program_name) + ".old");  // the running launcher's copy, on Windows
  // v1 was taken after the first install and so includes bin/release.txt; going back must restore
  // that record along with the files.
  EXPECT_EQ(back, v1) << "the files, the installed release, and no kept set left";
  EXPECT_FALSE(read_kept_set(install_.path(), kept));

  // Updating again fetches v2's files once more and keeps v1's anew.
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  EXPECT_EQ(changed_paths(), (std::vector<std::string>{std::string(launcher_program_name), "bin/libgame.so",
                                                       "data/sub/added.dat"}));
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  std::map<std::string, std::string> again = game_files(install_.path());
  again.erase(std::string(launcher_program_name) + ".old");
  EXPECT_EQ(again, v2);
  ASSERT_TRUE(read_kept_set(install_.path(), kept));
  EXPECT_EQ(kept.before.tag, "v1.0");

  // The next update replaces the set: it leads from v2.0 now, with only what v3.0 replaced.
  write_text_file(release_ / "empty.cfg", "now with a line\n");
  publish("v3.0");
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  ASSERT_TRUE(read_kept_set(install_.path(), kept));
  EXPECT_EQ(kept.before.tag, "v2.0");
  ASSERT_EQ(kept.replaced.size(), 1u);
  EXPECT_EQ(kept.replaced[0].path, "empty.cfg");
  // v1.0's copy must go when the set is replaced, or files of two releases would mix in the
  // folder.
  EXPECT_FALSE(fs::exists(install_ / kept_set_folder_name / "files/bin/libgame.so"));
}

TEST_F(UpdatesEngine, an_incomplete_kept_set_is_refused_before_any_file_changes) {
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  write_text_file(release_ / "bin/libgame.so", text_lines(300000, "symbol two"));
  write_text_file(release_ / "bin/ps2EntryRunner", random_bytes(70000, 5));
  publish("v2.0");
  ASSERT_EQ(check(), UpdateState::Available) << updater_.error_message();
  ASSERT_EQ(install(), UpdateState::Installed) << updater_.error_message();
  const std::map<std::string, std::string> v2 = snapshot(install_.path());
  const fs::path kept_runner = install_ / kept_set_folder_name / "files/bin/ps2EntryRunner";
  // Spoilt with the kept copy moved aside, mended by moving it back: its stamp stays to the last tick.
  const fs::path aside = kept_runner.string() + ".aside";
  // Removing first lets one function mend both cases: fs::remove merely returns false when the
  // file is not there.
  auto mend_runner = [&] {
    fs::remove(kept_runner);
    fs::rename(aside, kept_runner);
  };

  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    std::string problem;
  };
  const Case cases[] = {
      {"a kept file changed of the same size",
       [&] {
         fs::rename(kept_runner, aside);
         write_text_file(kept_runner, random_bytes(70000, 6));
       },
       mend_runner, "the kept copy of bin/ps2EntryRunner was changed"},
      {"a kept file missing", [&] { fs::rename(kept_runner, aside); }, mend_runner,
       "the kept copy of bin/ps2EntryRunner is missing"},
      {"another release installed since",
       [&] { write_installed_release(install_.path(), {"v9", std::string(64, 'a')}); }, [] {},
       "the game's files are no longer those of v2.0, the update it was kept from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One case overwrites the record of the installed release, so it is saved before the damage
    // and written back after every case.
    const InstalledRelease installed = read_installed_release(install_.path());
    c.spoil();
    KeptSet kept;
    // The record of the set still reads well in each of these cases; the fault lies in the files
    // around it and is for kept_set_problem to find.
    ASSERT_TRUE(read_kept_set(install_.path(), kept));
    EXPECT_EQ(kept_set_problem(install_.path(), kept), c.problem);
    // Taken after the damage, so the comparison shows what the rollback did and not what the case
    // did.
    std::map<std::string, std::string> before = snapshot(install_.path());
    updater_.start_rollback(install_.path());
    wait_while(updater_, UpdateState::GoingBack);
    EXPECT_EQ(updater_.state(), UpdateState::Failed);
    EXPECT_EQ(updater_.error_message(), "cannot go back to v1.0: " + c.problem);
    EXPECT_EQ(snapshot(install_.path()), before) << "nothing changed";
    c.mend();
    write_installed_release(install_.path(), installed);
  }

  // A record that is cut or names a path outside the folder is no kept set at all.
  const fs::path record = install_ / kept_set_folder_name / "kept.txt";
  const std::string whole = read_text_file(record);
  KeptSet kept;
  // The first variant drops the final character; the others add a path with "..", an absolute path
  // and a line of no known kind to a record that is otherwise whole.
  for (const std::string& bad : {whole.substr(0, whole.size() - 1), whole + "added ../outside\n",
                                 whole + "replaced 1 2 /etc/passwd\n", whole + "something else\n"}) {
    write_text_file(record, bad);
    EXPECT_FALSE(read_kept_set(install_.path(), kept)) << bad;
  }
  write_text_file(record, whole);
  // The untouched record is accepted again, so the refusals above came from the altered text and
  // not from the state of the folder.
  EXPECT_TRUE(read_kept_set(install_.path(), kept));
  EXPECT_EQ(kept_set_problem(install_.path(), kept), "");
}

TEST(UpdatesEngineNames, state_names) {
  const char* names[] = {"idle",   "checking", "up to date", "available",  "no release",
                         "downloading", "installed", "failed", "going back", "went back"};
  // Ties each name to the numeric position of its state, so inserting or reordering states makes
  // this fail until the table is brought into line.
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(update_state_name(UpdateState(i)), names[i]);
}

}  // namespace
