// The HTTP client's rules, the same on every platform: which addresses are asked, redirects, the limits,
// cancelling, the sinks and the messages. The platform file (http_transfer.h) only moves the bytes.
#include "updates/http_client.h"

#include "platform/files.h"
#include "platform/text.h"
#include "updates/http_transfer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* user_agent = "KorvoRecomp-Launcher";
constexpr const char* accept_line = "Accept: application/vnd.github+json, */*";
constexpr int max_redirects = 10;
constexpr const char* closing_text = "the launcher is closing";

// Shared by all requests and left set until net_allow_requests(), so a request begun after a
// cancel fails too.
std::atomic<bool> cancelled{false};

// Other 3xx answers, such as 304, are not followed; the caller gets them as they are.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme ("http" or "https") of an absolute ASCII address with a host; "" when it is not one.
std::string checked_scheme(const std::string& address) {
  // Spaces, control characters such as line breaks, and bytes beyond ASCII are refused before the
  // address is split.
  for (unsigned char c : address)
    if (c < 0x21 || c > 0x7E) return {};
  NetAddressParts parts;
  if (!net_split_address(address, parts)) return {};
  if ((parts.scheme != "http" && parts.scheme != "https") || parts.host.empty() || parts.host.size() > 255 ||
      parts.path.size() > 2047)
    return {};
  return parts.scheme;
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

std::string bytes_text(long bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
}

std::string too_slow_text(const NetLimits& limits) {
  return "the server sent less than " + bytes_text(limits.min_bytes_per_second) + " a second for " +
         std::to_string(limits.stall_seconds) + " seconds";
}

std::string deadline_text(const NetLimits& limits) {
  return "no whole answer within " + std::to_string(limits.deadline_seconds) + " seconds";
}

// A whole number of seconds from the environment; false when unset or not one.
bool seconds_from_environment(const char* name, long& seconds) {
  std::string text;
  // Six digits at most, so the number fits a long; a sign, a unit or a fraction is refused and
  // leaves `seconds` as it was.
  if (!get_environment(name, text) || text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  seconds = std::strtol(text.c_str(), nullptr, 10);
  return seconds > 0;
}

}  // namespace

NetLimits net_default_limits() {
  NetLimits limits;
  seconds_from_environment("KORVO_NET_STALL_SECONDS", limits.stall_seconds);
  return limits;
}

void net_cancel_all() {
  // The flag is set before the wake-up, so a request that wakes already finds it.
  cancelled.store(true);
  net_wake_exchanges();
}

void net_allow_requests() { cancelled.store(false); }

bool net_requests_cancelled() { return cancelled.load(); }

int net_request(const std::string& url, const std::vector<std::string>& extra_headers, const NetSink& sink,
                std::string& error, bool* broken, const NetLimits& limits, std::string* content_range) {
  if (broken) *broken = false;
  if (content_range) content_range->clear();
  std::string scheme = checked_scheme(url);
  if (scheme.empty()) {
    error = "a bad address";
    return 0;
  }
  std::vector<std::string> lines{accept_line};
  lines.insert(lines.end(), extra_headers.begin(), extra_headers.end());
  const NetClock::time_point deadline = limits.deadline_seconds > 0
                                            ? NetClock::now() + std::chrono::seconds(limits.deadline_seconds)
                                            : NetClock::time_point::max();
  std::string current = url;
  for (int hop = 0;; ++hop) {
    if (net_requests_cancelled()) {
      error = closing_text;
      if (broken) *broken = true;
      return -1;
    }
    const NetExchange answer = net_exchange(current, lines, user_agent, limits, deadline, sink);
    if (content_range) *content_range = answer.content_range;
    switch (answer.end) {
      case NetEnd::Stopped:
        error = "the download stopped";
        return -1;
      case NetEnd::Cancelled:
        error = closing_text;
        if (broken) *broken = true;
        return -1;
      case NetEnd::NoAnswer:
        error = "no connection";
        return 0;
      case NetEnd::Cut:
      case NetEnd::TooSlow:
      case NetEnd::Deadline:
        error = answer.end == NetEnd::Cut       ? "the download ended early"
                : answer.end == NetEnd::TooSlow ? too_slow_text(limits)
                                                : deadline_text(limits);
        if (broken) *broken = true;
        return answer.status;
      case NetEnd::Whole:
        break;
    }
    if (!is_redirect(answer.status) || answer.location.empty()) return answer.status;
    const std::string next = resolve(current, answer.location);
    const std::string next_scheme = checked_scheme(next);
    if (next_scheme.empty() || (scheme == "https" && next_scheme == "http")) return answer.status;
    if (hop + 1 > max_redirects) {
      error = "no connection";
      return 0;
    }
    current = next;
    scheme = next_scheme;
  }
}

int net_get(const std::string& url, std::string& body, std::string& error) {
  body.clear();
  NetLimits limits = net_default_limits();
  limits.deadline_seconds = net_get_deadline_seconds;
  seconds_from_environment("KORVO_NET_DEADLINE_SECONDS", limits.deadline_seconds);
  bool too_large = false, broken = false;
  int status = net_request(url, {}, [&](std::string_view chunk, int) {
    body.append(chunk);
    // Measured after the append, so the body can pass the cap by part of one chunk at most before
    // the transfer stops.
    too_large = body.size() >= net_memory_cap;
    return !too_large;
  }, error, &broken, limits);
  // Tested first: net_request() saw only a sink that stopped, and its message would not tell why.
  if (too_large) {
    error = "the answer is larger than 16 MiB";
    return -1;
  }
  // Part of an answer is of no use here, so even a 200 that was cut off becomes -1.
  if (broken) {
    if (error == "the download ended early") error = "the answer was cut short";
    return -1;
  }
  return status;
}

namespace {

// Where a download's body goes: each chunk counted, checked against the cap and written to the file.
struct PartSink {
  std::FILE* file = nullptr;
  std::uint64_t max_bytes = 0;
  std::atomic<std::uint64_t>* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t received = 0;
  bool too_large = false;
  int write_error = 0;

  // False stops the transfer: cancelled, past the cap, or a write that failed (write_error says why).
  bool take(std::string_view chunk) {
    if (progress) progress->fetch_add(chunk.size());
    if (cancel && cancel->load()) return false;
    if (chunk.size() > max_bytes - received) return !(too_large = true);
    received += chunk.size();
    errno = 0;
    if (std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size()) return true;
    write_error = errno;
    return false;
  }
  // Closes the file; false when there was none or its last bytes could not be written.
  bool close() {
    errno = 0;
    const bool closed = file && std::fclose(file) == 0;
    if (!closed && write_error == 0) write_error = errno;
    file = nullptr;
    return closed;
  }
  // The message of a failed download of `target`, from what the transfer left in `message`.
  std::string failure(const std::filesystem::path& target, bool cannot_write, bool broken, int status,
                      std::string message) const {
    if (too_large) return "the download is larger than " + std::to_string(max_bytes) + " bytes";
    if (write_error == ENOSPC) return "no space left on the disk";
    if (write_error != 0 || cannot_write) return "cannot write " + path_to_utf8(target);
    if (message.empty() || (status > 0 && !broken)) return "the server answered " + std::to_string(status);
    return message;
  }
};

}  // namespace

bool net_download_file(const std::string& url, const std::filesystem::path& target,
                       std::atomic<std::uint64_t>* progress, std::string& error, const std::atomic<bool>* cancel,
                       std::uint64_t max_bytes) {
  create_folders(target.parent_path());
  const std::filesystem::path partial = with_suffix(target, ".part");
  PartSink sink{create_new_file_stream(partial), max_bytes, progress, cancel};
  if (!sink.file) {
    error = "cannot write " + path_to_utf8(target);
    return false;
  }
  bool broken = false;
  std::string message;
  int status = net_request(url, {}, [&](std::string_view chunk, int) { return sink.take(chunk); }, message, &broken);
  const bool closed = sink.close();
  if (status == 200 && !broken && closed && move_file_replacing(partial, target)) return true;
  error = sink.failure(target, status == 200 && !broken, broken, status, message);
  remove_file(partial);
  return false;
}

namespace {

// The size of a kept part, when it is a regular file of its own (not a link planted in its place).
bool kept_part_size(const std::filesystem::path& partial, std::uint64_t& size) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(partial, ec);
  if (ec || status.type() != std::filesystem::file_type::regular) return false;
  size = std::filesystem::file_size(partial, ec);
  return !ec;
}

// Whether a Content-Range value ("bytes 100-199/1000") begins at `offset`.
bool range_begins_at(const std::string& range, std::uint64_t offset) {
  const std::string expected = "bytes " + std::to_string(offset) + "-";
  return range.size() > expected.size() && range.compare(0, expected.size(), expected) == 0;
}

}  // namespace

bool net_resume_file(const std::string& url, const std::filesystem::path& target,
                     std::atomic<std::uint64_t>* progress, std::string& error, const std::atomic<bool>* cancel,
                     std::uint64_t max_bytes, NetResume* how) {
  create_folders(target.parent_path());
  const std::filesystem::path partial = with_suffix(target, ".part");
  std::uint64_t kept = 0;
  if (!kept_part_size(partial, kept) || kept > max_bytes) kept = 0;
  if (kept == 0) remove_file(partial);
  if (how) *how = NetResume{};
  for (int attempt = 0; attempt < 2; ++attempt) {
    PartSink sink{kept > 0 ? open_file(partial, "ab") : create_new_file_stream(partial), max_bytes, progress, cancel,
                  kept};
    if (!sink.file) {
      error = "cannot write " + path_to_utf8(target);
      return false;
    }
    if (progress) progress->fetch_add(kept);
    bool broken = false, first = true, restart_failed = false;
    std::string message;
    std::vector<std::string> headers;
    if (kept > 0) headers.push_back("Range: bytes=" + std::to_string(kept) + "-");
    std::string range;
    int status = net_request(url, headers, [&](std::string_view chunk, int status) {
      if (first && status == 200 && sink.received > 0) {
        // The server sends the whole body: the kept bytes go, and the file starts again.
        if (progress) progress->fetch_sub(sink.received);
        sink.received = 0;
        std::fclose(sink.file);
        sink.file = create_new_file_stream(partial);
        if (!sink.file) return !(restart_failed = true);
      }
      first = false;
      return sink.take(chunk);
    }, message, &broken, net_default_limits(), &range);
    const bool closed = sink.close();
    if (how) *how = NetResume{status == 206 ? kept : 0, status};
    if (status == 206 && kept > 0 && !range_begins_at(range, kept) && attempt == 0) {
      // Bytes from elsewhere in the file (or several ranges): appended to the kept ones they would
      // make a file that only its digest could tell is wrong. Once more, whole.
      if (progress) progress->fetch_sub(std::min(progress->load(), sink.received));
      kept = 0;
      remove_file(partial);
      continue;
    }
    const bool whole = (status == 200 || (status == 206 && kept > 0)) && !broken && closed;
    if (whole && move_file_replacing(partial, target)) return true;
    if (status == 416 && kept > 0 && attempt == 0) {
      // The kept bytes are not a beginning of this body (it is shorter): once more from the start.
      if (progress) progress->fetch_sub(kept);
      kept = 0;
      remove_file(partial);
      continue;
    }
    error = sink.failure(target, restart_failed || whole, broken, status, message);
    // What arrived whole stays for the next attempt; bytes that can never be right do not.
    if (sink.too_large || (status != 200 && status != 206 && status > 0 && !broken)) remove_file(partial);
    return false;
  }
  return false;
}

bool net_stream_range(const std::string& url, std::uint64_t offset, std::uint64_t length,
                      const std::function<bool(std::string_view)>& sink, std::string& error,
                      std::atomic<std::uint64_t>* progress, const NetLimits& limits) {
  if (length == 0) {
    error.clear();
    return true;
  }
  // Compares the last byte's place without computing it, as the sum could wrap. From UINT64_MAX -
  // 9, a length of 10 still fits and 11 does not.
  if (length - 1 > UINT64_MAX - offset) {  // no resource has bytes beyond the 64-bit range
    error = "the download ended early";
    return false;
  }
  // Both ends are inclusive: offset 100 and length 50 ask for "bytes=100-149". The zero length
  // handled above could not be written this way.
  const std::string range =
      "Range: bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1);
  std::uint64_t skipped = 0, taken_total = 0;
  bool done = false, refused = false, broken = false;
  std::string message;
  int status = net_request(url, {range}, [&](std::string_view chunk, int status) {
    // A server that ignores the range answers 200 with the whole resource, so the bytes before the
    // offset are dropped. With offset 100 and chunks of 64, the first is skipped whole, then 36 of
    // the second, and its other 28 are passed on.
    if (status == 200 && skipped < offset) {
      std::uint64_t skip = std::min<std::uint64_t>(offset - skipped, chunk.size());
      skipped += skip;
      chunk.remove_prefix(std::size_t(skip));
    }
    // Never more than asked for, whatever the server sends: the range ends where the caller said.
    std::string_view taken = chunk.substr(0, std::size_t(std::min<std::uint64_t>(length - taken_total, chunk.size())));
    taken_total += taken.size();
    if (progress) progress->fetch_add(taken.size());
    // The refusal is tested before the end of the range, so a sink that refuses the last piece
    // still makes the call fail.
    if (!taken.empty() && !sink(taken)) return !(refused = true);
    if (taken_total == length) return !(done = true);
    return true;
  }, message, &broken, limits);
  // Stopping at the end of the range makes net_request() return -1 with a message, so `done` has
  // to be tested before the status.
  if (done) {
    error.clear();
    return true;
  }
  if (refused) error = "the download stopped";
  else if (broken || status <= 0) error = message.empty() ? "the download ended early" : message;
  else if (status == 200 || status == 206) error = "the download ended early";
  else error = "the server answered " + std::to_string(status);
  return false;
}

// The sink only appends, so after a failure `body` holds whatever arrived before it.
bool net_get_range(std::string& body, const std::string& url, std::uint64_t offset, std::uint64_t length,
                   std::string& error, std::atomic<std::uint64_t>* progress, const NetLimits& limits) {
  body.clear();
  return net_stream_range(url, offset, length, [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  }, error, progress, limits);
}
