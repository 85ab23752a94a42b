// Where Steam is, which accounts have used it here and which one is the Steam user, whether it runs, and
// the two requests the launcher sends it: shut down, and open on the library. Nothing is cached.
// The text key-value tokenizer and the login-users reader take plain text, so a fuzzer can drive them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct SteamUser {
  std::string account_id;  // the folder name under userdata
  bool active = false;     // Steam's registry names it as the signed-in user
  bool listed = false;     // loginusers.vdf has a block for it
  bool most_recent = false;
  bool auto_login = false;
  std::uint64_t timestamp = 0;
  std::string persona_name;  // the block's PersonaName: how the page names the account
};

struct LoginUserInfo {
  bool listed = true;
  bool most_recent = false;
  bool auto_login = false;
  std::uint64_t timestamp = 0;
  std::string persona_name;
};

// loginusers.vdf and registry.vdf past this are not read (as if missing): a few kilobytes per account or
// per installed game, thousands of times over.
inline constexpr std::uint64_t max_steam_text_file_bytes = 16u << 20;
// A longer PersonaName is not shown (the account id is): Steam's own names are a few dozen bytes.
inline constexpr std::size_t max_persona_name_bytes = 256;

// Added to a 32-bit account id, the 64-bit SteamID of an individual account.
inline constexpr std::uint64_t steam_id_base = 76561197960265728ull;

// The quoted strings and braces of Steam's text key-value format; quotes and escapes removed.
std::vector<std::string> tokenize_vdf_text(std::string_view text);
// The account blocks of a loginusers.vdf text, keyed by account id. A SteamID too large for 64 bits
// names no account and is skipped. Time and memory grow with the text, not with the number of blocks.
std::map<std::string, LoginUserInfo> parse_login_users(std::string_view text);
// The value at a path of nested keys (compared ignoring case, like the registry they mirror), or empty.
std::string find_vdf_text_value(std::string_view text, const std::vector<std::string_view>& path);
// The signed-in account id of a registry.vdf text (its ActiveProcess's ActiveUser); 0 when the value is
// missing or is not a decimal number of 32 bits.
std::uint32_t parse_active_user(std::string_view registry_text);

// The Steam folder (the first known installation that holds userdata), or empty.
std::filesystem::path find_steam_folder();
// True when the folder is the sandboxed (Flatpak) installation's.
bool is_flatpak_steam_folder(const std::filesystem::path& steam_folder);
// config/loginusers.vdf of the Steam folder; empty when it cannot be read or is past its cap (then
// `too_large` is set, when given).
std::map<std::string, LoginUserInfo> read_login_users(const std::filesystem::path& steam_folder,
                                                      bool* too_large = nullptr);
// The account id Steam names as signed in (0: none), from the installation's registry.vdf.
std::uint32_t read_active_user(const std::filesystem::path& steam_folder);
// The accounts with a folder under userdata, best first: the first one is the Steam user.
// `login_users_too_large`, when given, tells that loginusers.vdf was past its cap and not read.
std::vector<SteamUser> list_steam_users(const std::filesystem::path& steam_folder,
                                        bool* login_users_too_large = nullptr);
// The command that lets the sandboxed Steam see the folder (for the page's note).
std::string flatpak_override_command(const std::filesystem::path& folder);

// A process named "steam" (in any case) exists and has not exited.
bool is_steam_running();
// Starts the shutdown request without waiting for it; true when it could be started.
bool ask_steam_to_shut_down(const std::filesystem::path& steam_folder);
void open_steam_library();
