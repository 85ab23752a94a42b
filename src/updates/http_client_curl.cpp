// The request under the HTTP client on Linux: libcurl, with redirects followed here so that an https
// answer never leads to plain http.
#include "updates/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

constexpr const char* user_agent = "KorvoRecomp-Launcher";
constexpr const char* accept_line = "Accept: application/vnd.github+json, */*";
constexpr int max_redirects = 10;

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
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string url_part(CURLU* url, CURLUPart which) {
  char* part = nullptr;
  if (curl_url_get(url, which, &part, 0) != CURLUE_OK || !part) return {};
  std::string text(part);
  curl_free(part);
  return text;
}

// Scheme ("http" or "https") of an absolute ASCII address with a host; "" when it is not one.
std::string checked_scheme(const std::string& address) {
  for (unsigned char c : address)
    if (c < 0x21 || c > 0x7E) return {};
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
  std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  std::string host = url_part(url.get(), CURLUPART_HOST);
  std::string path = url_part(url.get(), CURLUPART_PATH);
  if ((scheme != "http" && scheme != "https") || host.empty() || host.size() > 255 || path.size() > 2047) return {};
  return scheme;
}

struct Transfer {
  CURL* curl = nullptr;
  const NetSink* sink = nullptr;
  int status = -2;  // not known until the first chunk
  bool stopped = false;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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

}  // namespace

int net_request(const std::string& url, const std::vector<std::string>& extra_headers, const NetSink& sink,
                std::string& error, bool* broken, const NetLimits& limits) {
  if (broken) *broken = false;
  std::string scheme = checked_scheme(url);
  if (scheme.empty()) {
    error = "a bad address";
    return 0;
  }
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept_line));
  for (const std::string& line : extra_headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown) {
      headers.release();
      headers.reset(grown);
    }
  }
  if (!curl || !headers) {
    error = "no connection";
    return 0;
  }
  CURL* c = curl.get();
  Transfer transfer;
  transfer.curl = c;
  transfer.sink = &sink;
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  if (!limits.trusted_certificates.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, limits.trusted_certificates.c_str());
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(net_chunk_size));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Redirects are followed here, not by libcurl, so that an https answer never leads to plain http.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);

  std::string current = url;
  for (int hop = 0;; ++hop) {
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    transfer.status = -2;
    CURLcode result = curl_easy_perform(c);
    if (transfer.stopped) {
      error = "the download stopped";
      return -1;
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code == 0) {
      error = "no connection";
      return 0;
    }
    if (result != CURLE_OK) {
      if (broken) *broken = true;
      return int(code);
    }
    char* location = nullptr;
    if (!is_redirect(code) || curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
      return int(code);
    std::string next_scheme = checked_scheme(location);
    if (next_scheme.empty() || (scheme == "https" && next_scheme == "http")) return int(code);
    if (hop + 1 > max_redirects) {
      error = "no connection";
      return 0;
    }
    current = location;
    scheme = next_scheme;
  }
}
