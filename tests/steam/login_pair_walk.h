// loginusers.vdf read as its reader was first written: every block walks its pairs up to a closing brace
// in a key's place, one block after another. The one-pass reader must read what this reads; the steam
// tests and the fuzz target compare the two.
#pragma once

#include "steam/steam_discovery.h"

#include <charconv>
#include <map>
#include <string>
#include <vector>

inline std::map<std::string, LoginUserInfo> login_users_by_pair_walk(const std::vector<std::string>& tokens) {
  auto number = [](const std::string& t, std::uint64_t& value) {
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size();
  };
  std::map<std::string, LoginUserInfo> users;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    std::uint64_t steam_id = 0;
    if (tokens[i + 1] != "{" || tokens[i].size() < 15 || !number(tokens[i], steam_id)) continue;
    LoginUserInfo info;
    for (std::size_t k = i + 2; k + 1 < tokens.size() && tokens[k] != "}"; k += 2) {
      const std::string& key = tokens[k];
      const std::string& value = tokens[k + 1];
      if (key == "MostRecent") info.most_recent = value == "1";
      else if (key == "AutoLogin") info.auto_login = value == "1";
      else if (key == "timestamp" && !number(value, info.timestamp)) info.timestamp = 0;
      else if (key == "PersonaName") info.persona_name = value.size() <= max_persona_name_bytes ? value : std::string();
    }
    users[std::to_string(steam_id - steam_id_base)] = std::move(info);
  }
  return users;
}
