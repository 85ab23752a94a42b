// The request under the HTTP client on Windows: WinHTTP, with the system's proxy and certificate store.
// Redirects are followed here, not by WinHTTP, so that an https answer never leads to plain http.
#include "updates/http_client.h"

#include "platform/text.h"

#include <windows.h>

#include <winhttp.h>

#include <memory>
#include <vector>

namespace {

constexpr const wchar_t* user_agent = L"KorvoRecomp-Launcher";
constexpr const char* accept_line = "Accept: application/vnd.github+json, */*";
constexpr int max_redirects = 10;

struct InternetDeleter {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

struct Address {
  std::string scheme;  // "http" or "https"
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

// An absolute ASCII http or https address with a host; false when it is not one.
bool parse_address(const std::string& text, Address& address) {
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  std::wstring wide(text.begin(), text.end());
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(wide.c_str(), DWORD(wide.size()), 0, &parts)) return false;
  if (parts.nScheme == INTERNET_SCHEME_HTTP) address.scheme = "http";
  else if (parts.nScheme == INTERNET_SCHEME_HTTPS) address.scheme = "https";
  else return false;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  address.port = parts.nPort;
  address.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (address.path.empty()) address.path = L"/";
  std::wstring extra(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
  if (address.host.empty() || address.host.size() > 255 || address.path.size() > 2047) return false;
  address.path += extra;
  return true;
}

// A Location value made absolute against the address it came from.
std::string resolve(const std::string& base, const std::string& location) {
  if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return location;
  const std::size_t scheme_end = base.find("://");
  if (scheme_end == std::string::npos) return {};
  if (location.rfind("//", 0) == 0) return base.substr(0, scheme_end + 1) + location;
  const std::size_t host_end = base.find('/', scheme_end + 3);
  const std::string origin = base.substr(0, host_end);
  if (!location.empty() && location[0] == '/') return origin + location;
  std::string folder = host_end == std::string::npos ? "/" : base.substr(host_end);
  folder = folder.substr(0, folder.find_first_of("?#"));
  folder = folder.substr(0, folder.rfind('/') + 1);
  return origin + folder + location;
}

bool is_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::wstring header_text(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

enum class Outcome { NoAnswer, Answered, Stopped };

// One request and its answer. `status` is the answer's code; `broken` whether the body ended early.
Outcome exchange(HINTERNET session, const Address& address, const std::wstring& headers, const NetLimits& limits,
                 const NetSink& sink, DWORD& status, bool& broken, std::string& location) {
  Internet connection(WinHttpConnect(session, address.host.c_str(), address.port, 0));
  if (!connection) return Outcome::NoAnswer;
  const DWORD secure = address.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
  Internet request(WinHttpOpenRequest(connection.get(), L"GET", address.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (!request) return Outcome::NoAnswer;
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  const int connect_ms = int(limits.connect_seconds * 1000), stall_ms = int(limits.stall_seconds * 1000);
  WinHttpSetTimeouts(request.get(), connect_ms, connect_ms, stall_ms, stall_ms);
  // Waiting for the answer's headers has a limit of its own.
  DWORD headers_ms = DWORD(stall_ms);
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_ms, sizeof headers_ms);
  if (!WinHttpSendRequest(request.get(), headers.c_str(), DWORD(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    return Outcome::NoAnswer;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) || status == 0)
    return Outcome::NoAnswer;
  if (is_redirect(status)) {
    std::wstring value = header_text(request.get(), WINHTTP_QUERY_LOCATION);
    location = path_to_utf8(std::filesystem::path(value));
    return Outcome::Answered;
  }
  // The announced length, when there is one, tells a whole body from one the connection cut short.
  std::uint64_t announced = UINT64_MAX, received = 0;
  std::wstring length_text = header_text(request.get(), WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length_text.empty()) announced = std::wcstoull(length_text.c_str(), nullptr, 10);
  const bool wanted = status == 200 || status == 206;
  std::vector<char> chunk(net_chunk_size);
  for (;;) {
    DWORD n = 0;
    if (!WinHttpReadData(request.get(), chunk.data(), DWORD(chunk.size()), &n)) {
      broken = true;
      break;
    }
    if (n == 0) {
      broken = announced != UINT64_MAX && received != announced;
      break;
    }
    received += n;
    // Only a 200 or 206 answer has a body worth handing on; others (errors) are drained.
    if (wanted && !sink(std::string_view(chunk.data(), n), int(status))) return Outcome::Stopped;
  }
  return Outcome::Answered;
}

}  // namespace

int net_request(const std::string& url, const std::vector<std::string>& extra_headers, const NetSink& sink,
                std::string& error, bool* broken, const NetLimits& limits) {
  if (broken) *broken = false;
  Address address;
  if (!parse_address(url, address)) {
    error = "a bad address";
    return 0;
  }
  Internet session(WinHttpOpen(user_agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    error = "no connection";
    return 0;
  }
  std::string header_lines = std::string(accept_line) + "\r\n";
  for (const std::string& line : extra_headers) header_lines += line + "\r\n";
  const std::wstring headers(header_lines.begin(), header_lines.end());

  std::string current = url;
  for (int hop = 0;; ++hop) {
    DWORD status = 0;
    bool cut = false;
    std::string location;
    Outcome outcome = exchange(session.get(), address, headers, limits, sink, status, cut, location);
    if (outcome == Outcome::Stopped) {
      error = "the download stopped";
      return -1;
    }
    if (outcome == Outcome::NoAnswer) {
      error = "no connection";
      return 0;
    }
    if (cut) {
      if (broken) *broken = true;
      return int(status);
    }
    if (!is_redirect(status) || location.empty()) return int(status);
    const std::string next_url = resolve(current, location);
    Address next;
    if (!parse_address(next_url, next) || (address.scheme == "https" && next.scheme == "http")) return int(status);
    if (hop + 1 > max_redirects) {
      error = "no connection";
      return 0;
    }
    current = next_url;
    address = next;
  }
}
