// The small blocking HTTP(S) client every network feature uses (libcurl underneath): a body into memory,
// into a file, or one byte range into memory. One attempt per call, no state between calls; called only
// from worker threads. Messages are short lower-case fragments that callers wrap into sentences.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t net_memory_cap = 16777216;  // net_get stops at 16 MiB
inline constexpr std::size_t net_chunk_size = 65536;

// How long a request may wait, how slowly it may go, and whom it trusts.
struct NetLimits {
  long connect_seconds = 10;
  long stall_seconds = 30;              // below min_bytes_per_second for this long ends the transfer
  long min_bytes_per_second = 1024;
  long deadline_seconds = 0;            // the whole request, redirects included; 0: none
  std::string trusted_certificates;  // a PEM file trusted instead of the system's store; "" = the system's
};

// The deadline of a release description (net_get), which is small and must never hold a caller for long.
inline constexpr long net_get_deadline_seconds = 60;

// The default limits, with KORVO_NET_STALL_SECONDS and KORVO_NET_DEADLINE_SECONDS (whole seconds, for
// tests) in place of the stall time and of net_get's deadline when set.
NetLimits net_default_limits();

// Stops every request in flight at once and makes every later one fail at once ("the launcher is
// closing"): called when the window closes, so that no worker holds the exit back.
void net_cancel_all();
// Lets requests run again after net_cancel_all.
void net_allow_requests();

// Gets each body chunk of a 200 or 206 answer with that status; false stops the transfer (status -1).
using NetSink = std::function<bool(std::string_view chunk, int status)>;

// The request under the three calls: GET with the Accept line and the extra header lines (without CR LF).
// Returns the final status, 0 without an answer, -1 when the sink stopped or the launcher is closing.
// Redirects are followed (at most 10, never from https to http: that answer is returned as it is).
// `broken`, when given, says whether the body ended before the server's own end, was cut off by the
// limits, or was cancelled (the status then stays what the server sent; `error` says which).
// `content_range`, when given, gets the final answer's Content-Range (206 only; "" otherwise).
int net_request(const std::string& url, const std::vector<std::string>& extra_headers, const NetSink& sink,
                std::string& error, bool* broken = nullptr, const NetLimits& limits = net_default_limits(),
                std::string* content_range = nullptr);

// The whole body (a 206 counts like a 200), within net_get_deadline_seconds. -1 when the body reaches
// 16 MiB ("the answer is larger than 16 MiB"), is cut short, or does not arrive in time; any status but
// 200 and 206 gives an empty body.
int net_get(const std::string& url, std::string& body, std::string& error);

// Streams the body into `target` (through target + ".part", renamed when complete). True only for a whole
// body with status 200 of at most `max_bytes`; on false nothing is left at the temporary name and
// `target` is untouched. A body that grows past `max_bytes` stops there ("the download is larger than
// N bytes").
bool net_download_file(const std::string& url, const std::filesystem::path& target,
                       std::atomic<std::uint64_t>* progress, std::string& error,
                       const std::atomic<bool>* cancel = nullptr, std::uint64_t max_bytes = UINT64_MAX);

// How net_resume_file began: from a part kept on disk, or from the start.
struct NetResume {
  std::uint64_t kept = 0;  // bytes of target + ".part" that a 206 answer went on from (0: the whole body)
  int status = 0;          // the answer's status
};

// net_download_file that keeps what arrived: the body goes to target + ".part", which a cancel or a
// failure leaves in place. When that file exists, the request asks only for the bytes after it
// ("Range: bytes=N-"); a 206 answer is appended, a 200 answer (ranges not served) starts the file
// again, a 416 (the kept bytes are not a beginning of it) drops them and asks once more for the
// whole body; so does a 206 whose Content-Range does not begin where the kept bytes end (what it sent
// is dropped). `progress` gets the kept bytes at the start (taken back when the body starts again).
// True only when the whole body is at `target`; `how` says how it began.
bool net_resume_file(const std::string& url, const std::filesystem::path& target,
                     std::atomic<std::uint64_t>* progress, std::string& error, const std::atomic<bool>* cancel,
                     std::uint64_t max_bytes, NetResume* how = nullptr);

// Bytes offset .. offset + length - 1 into `body`; true only when exactly `length` bytes arrived. A 200
// answer (the range ignored) is skipped to the offset. Length 0 is true without a request.
bool net_get_range(std::string& body, const std::string& url, std::uint64_t offset, std::uint64_t length,
                   std::string& error, std::atomic<std::uint64_t>* progress = nullptr,
                   const NetLimits& limits = net_default_limits());

// The same bytes handed to `sink` as they arrive, never more than `length` in all, so a range of any
// size needs no memory of its own. A sink that returns false stops it (false, "the download stopped").
bool net_stream_range(const std::string& url, std::uint64_t offset, std::uint64_t length,
                      const std::function<bool(std::string_view)>& sink, std::string& error,
                      std::atomic<std::uint64_t>* progress = nullptr, const NetLimits& limits = net_default_limits());
