// The HTTP client's transfers on Windows: WinHTTP, with the system's proxy and certificate store. The
// slow-server rule is counted here, since WinHTTP has only a time-out per read; net_cancel_all closes the
// requests in flight, which ends their blocking calls.
#include "updates/http_transfer.h"

#include "platform/text.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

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

// The requests in flight, for net_wake_exchanges; a closed one is closed by its owner no more.
struct OpenRequest {
  HINTERNET handle = nullptr;
  bool closed = false;
};
std::mutex open_mutex;
std::set<OpenRequest*> open_requests;

struct RequestSlot {
  explicit RequestSlot(HINTERNET handle) {
    request.handle = handle;
    std::lock_guard lock(open_mutex);
    open_requests.insert(&request);
  }
  ~RequestSlot() {
    std::lock_guard lock(open_mutex);
    open_requests.erase(&request);
    if (!request.closed) WinHttpCloseHandle(request.handle);
  }
  OpenRequest request;
};

// How a failed WinHTTP call ends the exchange.
NetEnd failure_end(bool answered, NetClock::time_point deadline) {
  if (net_requests_cancelled()) return NetEnd::Cancelled;
  if (GetLastError() == ERROR_WINHTTP_TIMEOUT) {
    if (deadline != NetClock::time_point::max() && NetClock::now() + std::chrono::milliseconds(50) >= deadline)
      return NetEnd::Deadline;
    return answered ? NetEnd::TooSlow : NetEnd::NoAnswer;
  }
  return answered ? NetEnd::Cut : NetEnd::NoAnswer;
}

// Counts the bytes of the slow-server rule: fewer than the minimum over a whole stall period ends it.
struct SpeedWatch {
  SpeedWatch(const NetLimits& limits)
      : period(std::chrono::seconds(limits.stall_seconds)),
        wanted(std::uint64_t(limits.min_bytes_per_second) * std::uint64_t(limits.stall_seconds)) {}
  // False once a whole period passed with too few bytes.
  bool add(std::uint64_t bytes) {
    const NetClock::time_point now = NetClock::now();
    counted += bytes;
    if (now - since < period) return true;
    if (counted < wanted) return false;
    since = now;
    counted = 0;
    return true;
  }
  NetClock::duration period;
  std::uint64_t wanted;
  NetClock::time_point since = NetClock::now();
  std::uint64_t counted = 0;
};

NetExchange exchange(HINTERNET session, const Address& address, const std::wstring& headers, const NetLimits& limits,
                     NetClock::time_point deadline, const NetSink& sink) {
  NetExchange answer;
  Internet connection(WinHttpConnect(session, address.host.c_str(), address.port, 0));
  if (!connection) return answer;
  const DWORD secure = address.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
  HINTERNET handle = WinHttpOpenRequest(connection.get(), L"GET", address.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, secure);
  if (!handle) return answer;
  RequestSlot slot(handle);
  if (net_requests_cancelled()) {
    answer.end = NetEnd::Cancelled;
    return answer;
  }
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  long long wait_ms = limits.stall_seconds * 1000LL;
  if (deadline != NetClock::time_point::max())
    wait_ms = std::clamp<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - NetClock::now()).count(), 1, wait_ms);
  const int connect_ms = int(limits.connect_seconds * 1000), stall_ms = int(wait_ms);
  WinHttpSetTimeouts(handle, connect_ms, connect_ms, stall_ms, stall_ms);
  // Waiting for the answer's headers has a limit of its own.
  DWORD headers_ms = DWORD(stall_ms);
  WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_ms, sizeof headers_ms);
  if (!WinHttpSendRequest(handle, headers.c_str(), DWORD(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(handle, nullptr)) {
    answer.end = failure_end(false, deadline);
    return answer;
  }
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) || status == 0) {
    answer.end = failure_end(false, deadline);
    return answer;
  }
  answer.status = int(status);
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    std::wstring value = header_text(handle, WINHTTP_QUERY_LOCATION);
    answer.location = path_to_utf8(std::filesystem::path(value));
    answer.end = NetEnd::Whole;
    return answer;
  }
  // The announced length, when there is one, tells a whole body from one the connection cut short.
  std::uint64_t announced = UINT64_MAX, received = 0;
  std::wstring length_text = header_text(handle, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length_text.empty()) announced = std::wcstoull(length_text.c_str(), nullptr, 10);
  const bool wanted = status == 200 || status == 206;
  if (status == 206) answer.content_range = path_to_utf8(std::filesystem::path(header_text(handle, WINHTTP_QUERY_CONTENT_RANGE)));
  SpeedWatch speed(limits);
  std::vector<char> chunk(net_chunk_size);
  for (;;) {
    // Asking what has arrived first makes the read return it at once; a read alone may wait to fill the
    // whole buffer, which a dripping server never does.
    DWORD available = 0, n = 0;
    if (!WinHttpQueryDataAvailable(handle, &available) ||
        (available > 0 && !WinHttpReadData(handle, chunk.data(), std::min<DWORD>(available, DWORD(chunk.size())), &n))) {
      answer.end = failure_end(true, deadline);
      return answer;
    }
    if (n == 0) {
      answer.end = announced != UINT64_MAX && received != announced ? NetEnd::Cut : NetEnd::Whole;
      return answer;
    }
    received += n;
    // Only a 200 or 206 answer has a body worth handing on; others (errors) are drained.
    if (wanted && !sink(std::string_view(chunk.data(), n), int(status))) {
      answer.end = NetEnd::Stopped;
      return answer;
    }
    if (net_requests_cancelled()) {
      answer.end = NetEnd::Cancelled;
      return answer;
    }
    if (deadline != NetClock::time_point::max() && NetClock::now() >= deadline) {
      answer.end = NetEnd::Deadline;
      return answer;
    }
    if (!speed.add(n)) {
      answer.end = NetEnd::TooSlow;
      return answer;
    }
  }
}

}  // namespace

bool net_split_address(const std::string& address, NetAddressParts& parts) {
  Address split;
  if (!parse_address(address, split)) return false;
  parts.scheme = split.scheme;
  parts.host = path_to_utf8(std::filesystem::path(split.host));
  parts.path = "/";  // the lengths were checked while splitting
  return true;
}

void net_wake_exchanges() {
  std::lock_guard lock(open_mutex);
  for (OpenRequest* request : open_requests) {
    if (request->closed) continue;
    request->closed = true;
    WinHttpCloseHandle(request->handle);
  }
}

namespace {

// A session with the system's proxy as Windows finds it for its own programs (the user's settings, an
// automatic configuration script, WPAD). A system older than Windows 8.1 refuses that access type: it
// gets the default proxy (the one netsh winhttp sets) instead.
HINTERNET open_session(const std::wstring& agent) {
  if (HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0))
    return session;
  return WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

}  // namespace

NetExchange net_exchange(const std::string& address, const std::vector<std::string>& header_lines,
                         const char* user_agent, const NetLimits& limits, NetClock::time_point deadline,
                         const NetSink& sink) {
  Address split;
  if (!parse_address(address, split)) return {};
  const std::string agent_text(user_agent);
  const std::wstring agent(agent_text.begin(), agent_text.end());
  Internet session(open_session(agent));
  if (!session) return {};
  std::string lines;
  for (const std::string& line : header_lines) lines += line + "\r\n";
  const std::wstring headers(lines.begin(), lines.end());
  return exchange(session.get(), split, headers, limits, deadline, sink);
}
