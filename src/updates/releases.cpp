#include "updates/releases.h"

#include "platform/text.h"

namespace {

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// The four characters after "\u" read as hex, as far as they are hex digits.
std::uint32_t hex4(std::string_view four) {
  std::uint32_t value = 0;
  for (char c : four) {
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + std::uint32_t(digit);
  }
  return value;
}

bool is_high_surrogate(std::uint32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

std::string unescape_from(std::string_view text, std::size_t i) {
  std::string out;
  while (i < text.size() && text[i] != '"') {
    char c = text[i++];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= text.size()) {
      out += '\\';
      break;
    }
    char e = text[i++];
    if (e == 'n') out += '\n';
    else if (e == 't') out += '\t';
    else if (e == 'r') continue;
    else if (e != 'u') out += e;
    else if (text.size() - i < 4) continue;  // a short \u is dropped
    else {
      std::uint32_t code = hex4(text.substr(i, 4));
      // The four characters are taken, but never a byte of a character beyond ASCII: taking part of one
      // would leave the rest of it in the value as bytes that are not UTF-8.
      for (std::size_t taken = 0; taken < 4 && static_cast<unsigned char>(text[i]) < 0x80; ++taken) ++i;
      // A character beyond the first 65,536 comes as a pair of halves; it is one character in UTF-8.
      if (is_high_surrogate(code) && text.size() - i >= 6 && text[i] == '\\' && text[i + 1] == 'u') {
        std::uint32_t low = hex4(text.substr(i + 2, 4));
        if (is_low_surrogate(low)) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
      }
      // A lone half is no character at all; it becomes the replacement character, keeping the text UTF-8.
      if (is_high_surrogate(code) || is_low_surrogate(code)) code = 0xFFFD;
      append_utf8(out, code);
    }
  }
  return out;
}

}  // namespace

std::string update_server_base() {
  std::string value;
  if (get_environment("KORVO_UPDATE_SERVER", value) && !value.empty()) return value;
  return "https://api.github.com";
}

std::string latest_release_url(std::string_view repository) {
  return update_server_base() + "/repos/" + std::string(repository) + "/releases/latest";
}

std::string json_string_value(std::string_view json, std::string_view key) {
  std::string quoted = "\"" + std::string(key) + "\"";
  std::size_t at = json.find(quoted);
  if (at == std::string_view::npos) return {};
  std::size_t colon = json.find(':', at + quoted.size());
  if (colon == std::string_view::npos) return {};
  std::size_t value = json.find_first_not_of(" \t\r\n", colon + 1);
  if (value == std::string_view::npos || json[value] != '"') return {};
  return unescape_from(json, value + 1);
}

std::vector<ReleaseAsset> parse_release_assets(std::string_view json) {
  std::vector<ReleaseAsset> assets;
  static constexpr std::string_view url_key = "\"browser_download_url\"";
  std::size_t anchor = json.find("\"assets\"");
  if (anchor == std::string_view::npos) return assets;
  std::size_t url_at = json.find(url_key);
  while (url_at != std::string_view::npos) {
    std::string_view segment = json.substr(anchor, url_at > anchor ? url_at - anchor : 0);
    ReleaseAsset asset;
    asset.url = json_string_value(json.substr(url_at), "browser_download_url");
    if (std::size_t at = segment.find("\"name\""); at != std::string_view::npos)
      asset.name = json_string_value(segment.substr(at), "name");
    if (std::size_t at = segment.find("\"size\""); at != std::string_view::npos) {
      std::size_t digit = segment.find_first_of("0123456789", at);
      // Saturates instead of wrapping on an absurd number.
      for (; digit != std::string_view::npos && digit < segment.size() && segment[digit] >= '0' &&
             segment[digit] <= '9';
           ++digit) {
        std::uint64_t d = std::uint64_t(segment[digit] - '0');
        asset.size = asset.size > (UINT64_MAX - d) / 10 ? UINT64_MAX : asset.size * 10 + d;
      }
    }
    if (std::size_t at = segment.find("\"digest\""); at != std::string_view::npos) {
      std::string digest = json_string_value(segment.substr(at), "digest");
      if (digest.size() > 6 && digest.compare(0, 7, "sha256:") == 0) asset.sha256 = digest.substr(7);
    }
    if (!asset.url.empty()) assets.push_back(std::move(asset));
    anchor = url_at;
    url_at = json.find(url_key, url_at + url_key.size());
  }
  return assets;
}
