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

// The tokens one at a time, as tokenize_vdf_text cuts them, without holding them all.
class TextTokens {
 public:
  explicit TextTokens(std::string_view text) : text_(text) {}
  bool next(std::string& token) {
    for (; i_ < text_.size(); ++i_) {
      const char c = text_[i_];
      if (c == '{' || c == '}') {
        token.assign(1, c);
        ++i_;
        return true;
      }
      if (c == '"') {
        token.clear();
        for (++i_; i_ < text_.size() && text_[i_] != '"'; ++i_) {
          // An escape takes the next byte as it is; a backslash that ends the text stays.
          if (text_[i_] == '\\' && i_ + 1 < text_.size()) ++i_;
          token += text_[i_];
        }
        ++i_;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t i_ = 0;
};

// A window of two tokens over the text: the current one and the one after it.
struct TokenPair {
  explicit TokenPair(std::string_view text) : tokens(text) {
    has_current = tokens.next(current);
    has_next = has_current && tokens.next(next);
  }
  void advance() {
    current.swap(next);
    has_current = has_next;
    has_next = has_current && tokens.next(next);
  }
  TextTokens tokens;
  std::string current, next;
  bool has_current = false, has_next = false;
};

enum LoginKey { most_recent_key, auto_login_key, timestamp_key, persona_name_key, login_key_count };

int login_key(std::string_view key) {
  if (key == "MostRecent") return most_recent_key;
  if (key == "AutoLogin") return auto_login_key;
  if (key == "timestamp") return timestamp_key;
  if (key == "PersonaName") return persona_name_key;
  return -1;
}

void take_login_value(LoginUserInfo& info, int key, const std::string& value) {
  if (key == most_recent_key) info.most_recent = value == "1";
  else if (key == auto_login_key) info.auto_login = value == "1";
  else if (key == timestamp_key && !to_number(value, info.timestamp)) info.timestamp = 0;
  else if (key == persona_name_key) info.persona_name = value.size() <= max_persona_name_bytes ? value : std::string();
}

// An account block reads the pairs after its opening brace up to a closing brace in a key's place; nested
// blocks are not recognised, so the pairs of every block opened at token positions of one parity end at
// the same brace. Such blocks form a chain that collects the pairs once; each block takes the values from
// its own start on, the last one of each key winning.
struct LoginChain {
  struct Block {
    std::size_t order;  // the token position that opened it
    std::string account_id;
    std::size_t first_pair;
  };
  struct Pair {
    int key;
    std::string value;
  };
  bool open = false;
  std::vector<Block> blocks;
  std::vector<Pair> pairs;  // only those of keys that are read

  // Walks the pairs backwards once, so each block's values are those of the pairs from its start on.
  void finish(std::vector<std::pair<LoginChain::Block, LoginUserInfo>>& done) {
    LoginUserInfo info;
    bool taken[login_key_count] = {};
    std::size_t pair = pairs.size();
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
      for (; pair > block->first_pair; --pair) {
        const Pair& p = pairs[pair - 1];
        if (taken[p.key]) continue;
        take_login_value(info, p.key, p.value);
        taken[p.key] = true;
      }
      done.emplace_back(std::move(*block), info);
    }
    open = false;
    blocks.clear();
    pairs.clear();
  }
};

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
  LoginChain chains[2];
  std::vector<std::pair<LoginChain::Block, LoginUserInfo>> done;
  TokenPair t(text);
  for (std::size_t k = 0; t.has_current; ++k, t.advance()) {
    LoginChain& chain = chains[k % 2];
    if (chain.open) {
      if (t.current == "}") chain.finish(done);
      else if (const int key = login_key(t.current); key >= 0 && t.has_next) chain.pairs.push_back({key, t.next});
    }
    std::uint64_t steam_id = 0;
    if (t.has_next && t.next == "{" && t.current.size() >= 15 && to_number(t.current, steam_id)) {
      chain.blocks.push_back({k, std::to_string(steam_id - steam_id_base), chain.pairs.size()});
      chain.open = true;
    }
  }
  for (LoginChain& chain : chains) chain.finish(done);
  // A later block with the same account replaces an earlier one.
  std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) { return a.first.order < b.first.order; });
  std::map<std::string, LoginUserInfo> users;
  for (auto& [block, info] : done) users[block.account_id] = std::move(info);
  return users;
}

std::string find_vdf_text_value(std::string_view text, const std::vector<std::string_view>& path) {
  if (path.empty()) return {};
  std::vector<std::string> open;  // the keys of the blocks around the current token
  auto inside_wanted_block = [&] {
    return open.size() + 1 == path.size() &&
           std::equal(open.begin(), open.end(), path.begin(), [](auto& a, auto b) { return same_ignoring_case(a, b); });
  };
  for (TokenPair t(text); t.has_current; t.advance()) {
    if (t.current == "}") {
      if (!open.empty()) open.pop_back();
    } else if (t.current == "{") {
      open.emplace_back();
    } else if (t.has_next && t.next == "{") {
      open.push_back(std::move(t.current));
      t.advance();
    } else if (t.has_next) {
      if (inside_wanted_block() && same_ignoring_case(t.current, path.back())) return t.next;
      t.advance();
    }
  }
  return {};
}

std::uint32_t parse_active_user(std::string_view registry_text) {
  const std::string value = find_vdf_text_value(
      registry_text, {"Registry", "HKCU", "Software", "Valve", "Steam", "ActiveProcess", "ActiveUser"});
  std::uint32_t id = 0;
  return to_number(value, id) ? id : 0;
}

std::map<std::string, LoginUserInfo> read_login_users(const fs::path& steam_folder, bool* too_large) {
  std::string text;
  const bool read = read_whole_file(steam_folder / "config" / "loginusers.vdf", text, max_steam_text_file_bytes + 1);
  if (too_large) *too_large = text.size() > max_steam_text_file_bytes;
  if (!read || text.size() > max_steam_text_file_bytes) return {};
  return parse_login_users(text);
}

std::vector<SteamUser> list_steam_users(const fs::path& steam_folder, bool* login_users_too_large) {
  std::vector<SteamUser> users;
  if (login_users_too_large) *login_users_too_large = false;
  if (steam_folder.empty()) return users;
  const std::map<std::string, LoginUserInfo> logins = read_login_users(steam_folder, login_users_too_large);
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
