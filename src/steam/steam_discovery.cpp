#include "steam/steam_discovery.h"

#include "platform/files.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// False for an empty text, other characters, or a number too large for the type.
template <typename Number>
bool to_number(std::string_view text, Number& value) {
  if (!all_digits(text)) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

void take_login_value(LoginUserInfo& info, const std::string& key, const std::string& value) {
  if (key == "MostRecent") info.most_recent = value == "1";
  else if (key == "AutoLogin") info.auto_login = value == "1";
  else if (key == "timestamp" && !to_number(value, info.timestamp)) info.timestamp = 0;
  else if (key == "PersonaName") info.persona_name = value;
}

auto sort_key(const SteamUser& user) {
  return std::tie(user.active, user.listed, user.most_recent, user.timestamp, user.auto_login, user.account_id);
}

}  // namespace

std::vector<std::string> tokenize_vdf_text(std::string_view text) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '}') {
      tokens.emplace_back(1, c);
    } else if (c == '"') {
      std::string token;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // An escape takes the next byte as it is; a backslash that ends the text stays.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        token += text[i];
      }
      tokens.push_back(std::move(token));
    }
  }
  return tokens;
}

std::map<std::string, LoginUserInfo> parse_login_users(std::string_view text) {
  std::map<std::string, LoginUserInfo> users;
  const std::vector<std::string> tokens = tokenize_vdf_text(text);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i + 1] != "{" || tokens[i].size() < 15) continue;
    std::uint64_t steam_id = 0;
    if (!to_number(tokens[i], steam_id)) continue;
    LoginUserInfo info;
    for (std::size_t k = i + 2; k + 1 < tokens.size() && tokens[k] != "}"; k += 2)
      take_login_value(info, tokens[k], tokens[k + 1]);
    users[std::to_string(steam_id - steam_id_base)] = std::move(info);
  }
  return users;
}

std::string find_vdf_text_value(std::string_view text, const std::vector<std::string_view>& path) {
  if (path.empty()) return {};
  const std::vector<std::string> tokens = tokenize_vdf_text(text);
  std::vector<std::string_view> open;  // the keys of the blocks around the current token
  auto inside_wanted_block = [&] {
    return open.size() + 1 == path.size() &&
           std::equal(open.begin(), open.end(), path.begin(), [](auto a, auto b) { return same_ignoring_case(a, b); });
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "}") {
      if (!open.empty()) open.pop_back();
    } else if (tokens[i] == "{") {
      open.emplace_back();
    } else if (i + 1 < tokens.size() && tokens[i + 1] == "{") {
      open.push_back(tokens[i]);
      ++i;
    } else if (i + 1 < tokens.size()) {
      if (inside_wanted_block() && same_ignoring_case(tokens[i], path.back())) return tokens[i + 1];
      ++i;
    }
  }
  return {};
}

std::map<std::string, LoginUserInfo> read_login_users(const fs::path& steam_folder) {
  std::string text;
  if (!read_whole_file(steam_folder / "config" / "loginusers.vdf", text)) return {};
  return parse_login_users(text);
}

std::vector<SteamUser> list_steam_users(const fs::path& steam_folder) {
  std::vector<SteamUser> users;
  if (steam_folder.empty()) return users;
  const std::map<std::string, LoginUserInfo> logins = read_login_users(steam_folder);
  const std::uint32_t active = read_active_user(steam_folder);
  const std::string active_text = active ? std::to_string(active) : std::string();

  std::error_code ec;
  // A listing error part-way keeps the accounts found until then.
  for (fs::directory_iterator it(steam_folder / "userdata", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind_error;
    if (name == "0" || !all_digits(name) || !it->is_directory(kind_error)) continue;
    SteamUser user;
    user.account_id = name;
    user.active = name == active_text;
    if (auto found = logins.find(name); found != logins.end()) {
      user.listed = true;
      user.most_recent = found->second.most_recent;
      user.auto_login = found->second.auto_login;
      user.timestamp = found->second.timestamp;
      user.persona_name = found->second.persona_name;
    }
    users.push_back(std::move(user));
  }
  std::sort(users.begin(), users.end(), [](const SteamUser& a, const SteamUser& b) { return sort_key(a) > sort_key(b); });
  return users;
}
