// The HTTP client's transfers on Linux: libcurl, one exchange at a time through a multi handle of its
// own, so that net_cancel_all can wake a transfer that waits on a silent or slow server.
#include "updates/http_transfer.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace {

// The system's store of trusted certificates: the portable program runs on distributions that keep it
// under different names, and its libcurl knows Debian's alone. The first that exists; "" for libcurl's own.
const std::string& system_certificates() {
  // The search runs on the first call and its result is kept for the life of the process. A static
  // local's initialisation is thread-safe, so workers that arrive together wait for one search.
  static const std::string found = [] {
    for (const char* path : {"/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Arch, SteamOS
                             "/etc/pki/tls/certs/ca-bundle.crt",   // Fedora, RHEL
                             "/etc/ssl/ca-bundle.pem",             // openSUSE
                             "/etc/ssl/cert.pem"})                 // Alpine, Void
      if (access(path, R_OK) == 0) return std::string(path);
    return std::string();
  }();
  return found;
}

// Both net_split_address and net_exchange come through here before their first libcurl call;
// call_once holds a second worker back until the first has finished the initialisation.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The multi handles of the exchanges in flight, for net_wake_exchanges.
std::mutex running_mutex;
std::set<CURLM*> running;

// Keeps a multi handle in `running` for exactly as long as perform uses it. The handle must
// outlive this object: net_exchange owns it and cleans it up only after perform has returned, so
// net_wake_exchanges can't reach a freed handle.
struct Running {
  explicit Running(CURLM* multi) : multi(multi) {
    std::lock_guard lock(running_mutex);
    running.insert(multi);
  }
  ~Running() {
    std::lock_guard lock(running_mutex);
    running.erase(multi);
  }
  CURLM* multi;
};

// Copies the part out, since libcurl allocates it and it must go back through curl_free. A part
// the address lacks and a failed read both give "".
std::string url_part(CURLU* url, CURLUPart which) {
  char* part = nullptr;
  if (curl_url_get(url, which, &part, 0) != CURLUE_OK || !part) return {};
  std::string text(part);
  curl_free(part);
  return text;
}

struct Transfer {
  CURL* curl = nullptr;
  const NetSink* sink = nullptr;
  int status = -2;  // not known until the first chunk
  bool stopped = false;
};

// Any return value other than `bytes` makes libcurl end the transfer with a write error. `stopped`
// records that the sink asked for it, so net_exchange can tell this from a connection that broke.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->status == -2) {
    long code = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &code);
    transfer->status = int(code);
  }
  // Only a 200 or 206 answer has a body worth handing on; others (redirects, errors) are drained.
  if (transfer->status != 200 && transfer->status != 206) return bytes;
  if (!(*transfer->sink)(std::string_view(data, bytes), transfer->status)) {
    transfer->stopped = true;
    return 0;
  }
  return bytes;
}

// Runs the easy handle to its end; false when cancelled first.
bool perform(CURLM* multi, CURL* easy, CURLcode& result) {
  // Registered before the first look at the cancel flag. A cancel before that look is seen by it;
  // a later one finds the handle in `running`, and a wakeup sent before the poll still makes that
  // poll return at once.
  Running registered(multi);
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    // Counts as finished, not cancelled: with no status received, net_exchange reports it as
    // NoAnswer.
    result = CURLE_FAILED_INIT;
    return true;
  }
  result = CURLE_OK;
  bool finished = false;
  while (!finished) {
    if (net_requests_cancelled()) break;
    int active = 0;
    if (curl_multi_perform(multi, &active) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      finished = true;
      break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        finished = true;
      }
    }
    // Sleeps until there is socket activity, a libcurl timer, a wakeup or one second has passed,
    // then the loop looks at the cancel flag again.
    if (!finished) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return finished;
}

}  // namespace

bool net_split_address(const std::string& address, NetAddressParts& parts) {
  init_curl_once();
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
  parts.scheme = url_part(url.get(), CURLUPART_SCHEME);
  parts.host = url_part(url.get(), CURLUPART_HOST);
  parts.path = url_part(url.get(), CURLUPART_PATH);
  return true;
}

// curl_multi_wakeup may be called from another thread while the handle is in use. The lock keeps
// each handle registered, and so alive, during the call. net_cancel_all sets its flag first, so a
// woken loop finds it set.
void net_wake_exchanges() {
  std::lock_guard lock(running_mutex);
  for (CURLM* multi : running) curl_multi_wakeup(multi);
}

NetExchange net_exchange(const std::string& address, const std::vector<std::string>& header_lines,
                         const char* user_agent, const NetLimits& limits, NetClock::time_point deadline,
                         const NetSink& sink) {
  NetExchange answer;
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& line : header_lines) {
    // On failure the old list is untouched and `headers` still frees it. On success `grown` heads
    // the same list, so ownership is released before the reset, which would otherwise free the
    // nodes just extended.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return answer;
    headers.release();
    headers.reset(grown);
  }
  if (!curl || !multi) return answer;
  CURL* c = curl.get();
  Transfer transfer;
  transfer.curl = c;
  transfer.sink = &sink;
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.min_bytes_per_second);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  if (deadline != NetClock::time_point::max()) {
    // Redirect hops share one deadline, so each gets only what is left: with 60 s allowed and 12.5
    // s spent, the next hop gets 47500 ms. At least 1 is passed, because 0 would mean no limit to
    // libcurl.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - NetClock::now()).count();
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(std::max<long long>(left, 1)));
  }
  if (!limits.trusted_certificates.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, limits.trusted_certificates.c_str());
  else if (!system_certificates().empty()) curl_easy_setopt(c, CURLOPT_CAINFO, system_certificates().c_str());
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(net_chunk_size));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Redirects are the shared client's, so that an https answer never leads to plain http.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);

  CURLcode result = CURLE_OK;
  const bool finished = perform(multi.get(), c, result);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  answer.status = int(code);
  if (!finished) {
    answer.end = NetEnd::Cancelled;
    return answer;
  }
  if (transfer.stopped) {
    answer.end = NetEnd::Stopped;
    return answer;
  }
  // libcurl gives the same code for the connect, low-speed and total limits, so the clock decides.
  // The 50 ms allow for a timer that fires slightly early, as the time left was rounded down to
  // milliseconds. Tested before the status, so a deadline that passes while still connecting is
  // reported as Deadline.
  if (result == CURLE_OPERATION_TIMEDOUT && deadline != NetClock::time_point::max() &&
      NetClock::now() + std::chrono::milliseconds(50) >= deadline) {
    answer.end = NetEnd::Deadline;
    return answer;
  }
  if (code == 0) {
    answer.end = NetEnd::NoAnswer;
    return answer;
  }
  if (result == CURLE_OPERATION_TIMEDOUT) answer.end = NetEnd::TooSlow;
  else if (result != CURLE_OK) answer.end = NetEnd::Cut;
  else answer.end = NetEnd::Whole;
  curl_header* range = nullptr;
  if (code == 206 && curl_easy_header(c, "Content-Range", 0, CURLH_HEADER, -1, &range) == CURLHE_OK && range)
    answer.content_range = range->value;
  char* location = nullptr;
  // With following turned off, libcurl gives the address it would have gone to next, already made
  // absolute, or null when the answer is no redirect. The text belongs to the easy handle, so it
  // is copied before that is cleaned up.
  if (answer.end == NetEnd::Whole && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    answer.location = location;
  return answer;
}
