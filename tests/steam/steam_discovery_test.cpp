/*
 * Checks how Steam is found, read and driven on Linux, against a fake home folder that each test
 * fills step by step. Parsing tests hand text straight to the readers and compare the flattened
 * result with one expected string. Folder, user and process tests first build an installation,
 * then add login, registry or process state and ask again, so the order of steps within a test
 * matters. Requests to Steam are checked through what the fake recorded, after waiting, because
 * they are carried out by other processes.
 */
#include "steam/steam_discovery.h"

#include "fake_steam.h"
#include "heap_peak.h"
#include "login_pair_walk.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <random>
#include <thread>

namespace {

// The caller's values must bring their own tabs and line ends, since the closing brace follows
// them directly.
std::string login_block(const std::string& steam_id, const std::string& values) {
  return "\t\"" + steam_id + "\"\n\t{\n" + values + "\t}\n";
}

// Accounts come out in the map's text order, each ending in a space, so an empty map gives "" and
// one string comparison covers both the set of accounts and their values.
std::string shown_users(const std::map<std::string, LoginUserInfo>& users) {
  std::string shown;
  for (const auto& [id, info] : users)
    shown += id + ":" + std::to_string(info.most_recent) + "," + std::to_string(info.auto_login) + "," +
             std::to_string(info.timestamp) + "," + info.persona_name + " ";
  return shown;
}

std::string order_of(const std::vector<SteamUser>& users) {
  std::string order;
  for (const SteamUser& user : users) order += user.account_id + " ";
  return order;
}

}  // namespace

// Installations are added from the lowest preference to the highest while the earlier ones stay,
// so each new answer shows that the newcomer goes before all those already there.
TEST(SteamDiscovery, the_steam_folder_is_the_first_installation_that_holds_userdata) {
  SKIP_WITHOUT_FAKE_STEAM();
  FakeSteam steam;
  EXPECT_EQ(find_steam_folder(), fs::path());
  fs::create_directories(steam.home() / ".steam/steam");  // no userdata: not an installation
  EXPECT_EQ(find_steam_folder(), fs::path());
  steam.install("snap/steam/common/.local/share/Steam");
  EXPECT_EQ(find_steam_folder(), steam.home() / "snap/steam/common/.local/share/Steam");
  steam.install(".var/app/com.valvesoftware.Steam/.local/share/Steam");
  EXPECT_EQ(find_steam_folder(), steam.folder());
  EXPECT_TRUE(is_flatpak_steam_folder(steam.folder()));
  steam.install(".local/share/Steam");
  EXPECT_EQ(find_steam_folder(), steam.folder());
  EXPECT_FALSE(is_flatpak_steam_folder(steam.folder()));
  // The bare folder made at the start becomes an installation here and goes before the other
  // three.
  steam.install(".steam/steam");
  EXPECT_EQ(find_steam_folder(), steam.home() / ".steam/steam");
}

// An account id is the 17-digit key less 76561197960265728: 76561197960265729 gives 1 and
// 76561197960265738 gives 10. A key or value that does not fit leaves the default 0 rather than
// failing the whole text, and a block cut off by the end of the text still counts with what it
// held.
TEST(SteamDiscovery, login_users_are_read_from_account_blocks_only) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;  // "id:most_recent,auto_login,timestamp,persona" per account
  } cases[] = {
      {"14 digits is no account, 17 are", "\"users\" { \"76561197960265\" { } \"76561197960265729\" { } }", "1:0,0,0, "},
      {"values of the block",
       "\"76561197960265738\" { \"PersonaName\" \"Ana \\\"A\\\"\" \"MostRecent\" \"1\" \"AutoLogin\" \"1\" "
       "\"timestamp\" \"1700000000\" }",
       "10:1,1,1700000000,Ana \"A\" "},
      {"only exact values count", "\"76561197960265738\" { \"MostRecent\" \"01\" \"Timestamp\" \"1700000000\" }",
       "10:0,0,0, "},
      {"20-digit ids and timestamps", "\"99999999999999999999\" { } \"76561197960265739\" { \"timestamp\" \"99999999999999999999\" }",
       "11:0,0,0, "},
      {"a later block replaces an earlier one",
       "\"76561197960265738\" { \"MostRecent\" \"1\" } \"76561197960265738\" { \"AutoLogin\" \"1\" }", "10:0,1,0, "},
      {"unbalanced braces", "\"users\" { \"76561197960265738\" { \"MostRecent\" \"1\" \"76561197960265739\" { {", "10:1,0,0, 11:0,0,0, "},
      {"an escaped quote at the very end", "\"76561197960265738\" { \"PersonaName\" \"x\\\"", "10:0,0,0,x\" "},
      {"a backslash at the very end", "\"76561197960265738\" { \"PersonaName\" \"x\\", "10:0,0,0,x\\ "},
      {"a single token", "\"76561197960265738\"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_users(parse_login_users(c.text)), c.expected) << c.name;
}

// Blocks inside blocks, braces out of place, pairs cut short: whatever the tokens, the one pass over them
// reads what walking each block's pairs reads.
TEST(SteamDiscovery, the_login_reader_reads_any_token_soup_as_the_walk_of_each_block_does) {
  // With just two ids the same account often opens several blocks, nested or one after another,
  // which exercises replacement as well as nesting.
  const char* const pieces[] = {"\"76561197960265729\"", "\"76561197960265730\"", "{", "}", "\"MostRecent\"",
                                "\"AutoLogin\"", "\"timestamp\"", "\"PersonaName\"", "\"1\"", "\"17\"",
                                "\"x\"", "\"\""};
  // The fixed seed repeats the same texts on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // The length is drawn once, when the loop starts; a draw of 0 tests the empty text.
    for (int n = std::uniform_int_distribution<int>(0, 40)(random); n > 0; --n)
      text += std::string(pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)]) + " ";
    // The pair walk is the slow but plain reference; the first text on which the two differ ends
    // the test and is printed.
    ASSERT_EQ(shown_users(parse_login_users(text)), shown_users(login_users_by_pair_walk(tokenize_vdf_text(text)))) << text;
  }
  // Many blocks never closed: each reads the pairs of all that follow it.
  std::string unclosed;
  // The ids alternate between accounts 1 and 2. No block closes, so the last pair, 99999, lies
  // inside all of them and is the value both accounts end with. Walking each block to the end
  // would take about 100000 * 100001 / 2, some 5 billion pairs, so this also needs the reader to
  // stay linear.
  for (int i = 0; i < 100000; ++i) unclosed += "\"7656119796026" + std::to_string(5729 + i % 2) + "\" { \"timestamp\" \"" + std::to_string(i) + "\" ";
  EXPECT_EQ(shown_users(parse_login_users(unclosed)), "1:0,0,99999, 2:0,0,99999, ");
}

TEST(SteamDiscovery, steam_text_files_are_read_in_memory_that_does_not_grow_with_their_tokens) {
  const std::string braces(8u << 20, '{');  // one token a byte
  std::map<std::string, LoginUserInfo> users;
  // The 8 MiB text is built before the measured call and stays out of the peak; 4096 bytes leaves
  // no room for a list of tokens or a stack of open blocks.
  EXPECT_LE(heap_peak_of([&] { users = parse_login_users(braces); }), 4096u);
  EXPECT_TRUE(users.empty());
  const std::string registry = "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"ActiveProcess\" { "
                               "\"ActiveUser\" \"77\" " + std::string(8u << 20, '}');
  std::uint32_t active = 0;
  // Six blocks are open and over eight million braces close them, so the value already found must
  // survive far more closings than openings.
  EXPECT_LE(heap_peak_of([&] { active = parse_active_user(registry); }), 4096u);
  EXPECT_EQ(active, 77u);
}

TEST(SteamDiscovery, a_login_users_file_past_its_cap_is_not_read) {
  TempFolder steam;
  const std::string block = login_block("76561197960265738", "\t\t\"MostRecent\"\t\"1\"\n");
  // Spaces pad the file to exactly the cap, the largest size still read; they add no tokens, so
  // the expected account stays the same.
  std::string text = block + std::string(max_steam_text_file_bytes - block.size(), ' ');
  write_text_file(steam / "config" / "loginusers.vdf", text);
  // Starting from true shows that a successful read clears the flag.
  bool too_large = true;
  EXPECT_EQ(shown_users(read_login_users(steam.path(), &too_large)), "10:1,0,0, ");
  EXPECT_FALSE(too_large);
  write_text_file(steam / "config" / "loginusers.vdf", text + " ");
  // One byte more and the account is gone altogether: the file is refused as a whole, not read up
  // to the cap.
  EXPECT_EQ(shown_users(read_login_users(steam.path(), &too_large)), "");
  EXPECT_TRUE(too_large);
}

TEST(SteamDiscovery, users_are_the_account_folders_best_first) {
  SKIP_WITHOUT_FAKE_STEAM();
  FakeSteam steam;
  steam.install();
  // "0" is not offered as a user though "00" is; the folder that is no number and the plain file
  // below are left out too.
  for (const char* id : {"0", "00", "123", "456", "9", "789"}) steam.add_user(id);
  fs::create_directories(steam.folder() / "userdata" / "anonymous");
  write_text_file(steam.folder() / "userdata" / "1234", "a file");
  // With nothing else to go by, ids sort as text, highest first, so "9" comes before "789".
  EXPECT_EQ(order_of(list_steam_users(steam.folder())), "9 789 456 123 00 ");  // no loginusers.vdf, no registry

  // The three keys less 76561197960265728 are 123, 456 and 789.
  steam.write_login_users("\"users\"\n{\n" + login_block("76561197960265851", "\t\t\"MostRecent\"\t\"0\"\n") +
                          login_block("76561197960266184", "\t\t\"MostRecent\"\t\"1\"\n") +
                          login_block("76561197960266517", "\t\t\"timestamp\"\t\"1700000000\"\n") + "}\n");
  std::vector<SteamUser> users = list_steam_users(steam.folder());
  // The most recent account leads, then the one with the later timestamp, then the one merely
  // listed; unlisted folders follow, by id.
  EXPECT_EQ(order_of(users), "456 789 123 9 00 ");  // 123, 456 and 789 are listed; 456 signed in last
  EXPECT_TRUE(users[0].listed && users[0].most_recent);
  EXPECT_EQ(users[1].timestamp, 1700000000u);

  steam.write_registry("9");  // signed in now, though not listed
  users = list_steam_users(steam.folder());
  EXPECT_EQ(order_of(users), "9 456 789 123 00 ");
  EXPECT_TRUE(users[0].active);
  // An active user of 0 means nobody is signed in, so the order falls back to the login file.
  steam.write_registry("0");
  EXPECT_EQ(order_of(list_steam_users(steam.folder())), "456 789 123 9 00 ");
  // ActiveUser counts just under its full path of blocks; directly under HKCU it does not lift 9
  // to the front.
  write_text_file(steam.home() / ".steam/registry.vdf", "\"Registry\" { \"HKCU\" { \"ActiveUser\" \"9\" } }");
  EXPECT_EQ(order_of(list_steam_users(steam.folder())), "456 789 123 9 00 ");
}

TEST(SteamDiscovery, the_flatpak_installation_has_its_own_registry) {
  SKIP_WITHOUT_FAKE_STEAM();
  FakeSteam steam;
  steam.install(".var/app/com.valvesoftware.Steam/.local/share/Steam");
  steam.add_user("5");
  steam.add_user("6");
  steam.write_registry("6", ".steam/registry.vdf");  // a native Steam's, not this one's
  EXPECT_EQ(read_active_user(steam.folder()), 0u);
  steam.write_registry("5", ".var/app/com.valvesoftware.Steam/.steam/registry.vdf");
  EXPECT_EQ(read_active_user(steam.folder()), 5u);
  // By id alone 6 would come first, so 5 in front shows that the Flatpak registry was used.
  EXPECT_EQ(order_of(list_steam_users(steam.folder())), "5 6 ");
}

TEST(SteamDiscovery, a_process_named_steam_in_any_case_is_steam_running_until_it_ends) {
  SKIP_WITHOUT_FAKE_STEAM();
  FakeSteam steam;
  EXPECT_FALSE(is_steam_running());
  steam.start_process_named("steamwebhelper");
  // Until the new program is loaded the child still carries another name, and the check below
  // would pass without testing anything.
  ASSERT_TRUE(wait_until([&] {
    return read_text_file("/proc/" + std::to_string(steam.steam_pid()) + "/comm") == "steamwebhelper\n";
  })) << "the stand-in did not start";
  EXPECT_FALSE(is_steam_running());
  steam.start_process_named("STEAM");
  ASSERT_TRUE(wait_until([] { return is_steam_running(); }));
  EXPECT_TRUE(is_steam_running());
  steam.stop_steam();  // ended, and reaped only later: an exited process is not running
  // On Linux an exited process keeps its /proc entry until it is reaped, so finding the name there
  // is not enough.
  EXPECT_FALSE(is_steam_running());
}

TEST(SteamDiscovery, the_shutdown_request_goes_to_the_installation_s_own_program) {
  SKIP_WITHOUT_FAKE_STEAM();
  FakeSteam steam;
  steam.install();
  steam.start_steam();
  ASSERT_TRUE(ask_steam_to_shut_down(steam.folder()));
  // The request returns before Steam has ended, hence the wait.
  ASSERT_TRUE(wait_until([] { return !is_steam_running(); }));
  EXPECT_FALSE(is_steam_running());
  EXPECT_EQ(steam.shutdown_requests(), "-shutdown\n");

  // From here the folder is the Flatpak one, so the request must go through flatpak run instead of
  // a program in the folder.
  steam.install(".var/app/com.valvesoftware.Steam/.local/share/Steam");
  ASSERT_TRUE(ask_steam_to_shut_down(steam.folder()));
  ASSERT_TRUE(wait_until([&] { return !steam.flatpak_runs().empty(); }));
  EXPECT_EQ(steam.flatpak_runs(), "run com.valvesoftware.Steam -shutdown\n");

  open_steam_library();
  ASSERT_TRUE(wait_until([&] { return !steam.opened().empty(); }));
  EXPECT_EQ(steam.opened(), "steam://open/games\n");
}
