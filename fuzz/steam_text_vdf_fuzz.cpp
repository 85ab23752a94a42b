// Steam's text key-value files: the accounts of loginusers.vdf and the signed-in user of registry.vdf.
// What is read is bounded by the text, every account id is the decimal text of a SteamID the file holds
// less the base, and a block before the text that holds no account and no value at the wanted path
// changes nothing that is read after it. The one pass over the tokens reads what walking each block's
// pairs one block after another reads.
#include "fuzz_input.h"
#include "steam/login_pair_walk.h"
#include "steam/steam_discovery.h"

#include <algorithm>
#include <charconv>

namespace {

const std::vector<std::string_view> active_user_path = {"Registry", "HKCU", "Software", "Valve",
                                                         "Steam",    "ActiveProcess", "ActiveUser"};

// Balanced, with no SteamID and an ActiveUser one level short of its place.
constexpr std::string_view neutral_block =
    "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"ActiveUser\" \"5\" \"x\" { } } } } } }\n";

bool is_canonical_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool same_users(const std::map<std::string, LoginUserInfo>& a, const std::map<std::string, LoginUserInfo>& b) {
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (x->first != y->first || x->second.most_recent != y->second.most_recent ||
        x->second.auto_login != y->second.auto_login || x->second.timestamp != y->second.timestamp ||
        x->second.persona_name != y->second.persona_name || !x->second.listed || !y->second.listed)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GuardedBytes guarded(fuzz::as_text(data, size));
  const std::string_view text = guarded.view();

  const std::vector<std::string> tokens = tokenize_vdf_text(text);
  std::size_t token_bytes = 0;
  for (const std::string& token : tokens) token_bytes += token.size();
  fuzz::check(token_bytes <= text.size() && tokens.size() <= text.size(), "tokens are bounded by the text");

  // The SteamIDs a block is opened with, as numbers.
  std::vector<std::uint64_t> steam_ids;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    std::uint64_t id = 0;
    const std::string& t = tokens[i];
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), id);
    if (tokens[i + 1] == "{" && ec == std::errc() && end == t.data() + t.size()) steam_ids.push_back(id);
  }
  const std::map<std::string, LoginUserInfo> users = parse_login_users(text);
  fuzz::check(same_users(users, login_users_by_pair_walk(tokens)), "one pass reads what each block's own walk reads");
  fuzz::check(2 * users.size() <= tokens.size(), "an account takes two tokens at least");
  for (const auto& [account, info] : users) {
    fuzz::check(is_canonical_number(account), "an account id is a decimal number");
    std::uint64_t id = 0;
    fuzz::check(std::from_chars(account.data(), account.data() + account.size(), id).ec == std::errc(),
                "an account id fits 64 bits");
    fuzz::check(std::find(steam_ids.begin(), steam_ids.end(), id + steam_id_base) != steam_ids.end(),
                "an account id comes from a SteamID in the file");
    fuzz::check(info.persona_name.size() <= text.size(), "a name is bounded by the text");
  }

  const std::string value = find_vdf_text_value(text, active_user_path);
  fuzz::check(value.empty() || std::find(tokens.begin(), tokens.end(), value) != tokens.end(),
              "a value is one of the text's tokens");
  const std::uint32_t active = parse_active_user(text);
  fuzz::check(active == 0 || std::to_string(active) == value.substr(value.find_first_not_of('0')),
              "the active user is the value as a number");

  const std::string prefixed = std::string(neutral_block) + std::string(text);
  fuzz::check(same_users(parse_login_users(prefixed), users), "a block before the accounts changes none");
  fuzz::check(parse_active_user(prefixed) == active, "a block before the registry changes its active user");
  return 0;
}
