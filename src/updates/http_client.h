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

// How long a request may wait (for the connection, and with no byte arriving), and whom it trusts.
struct NetLimits {
  long connect_seconds = 10;
  long stall_seconds = 30;
  std::string trusted_certificates;  // a PEM file trusted instead of the system's store; "" = the system's
};

// Gets each body chunk of a 200 or 206 answer with that status; false stops the transfer (status -1).
using NetSink = std::function<bool(std::string_view chunk, int status)>;

// The request under the three calls: GET with the Accept line and the extra header lines (without CR LF).
// Returns the final status, 0 without an answer, -1 when the sink stopped. Redirects are followed (at most
// 10, never from https to http: that answer is returned as it is). `broken`, when given, says whether
// the body ended before the server's own end (the status then stays what the server sent).
int net_request(const std::string& url, const std::vector<std::string>& extra_headers, const NetSink& sink,
                std::string& error, bool* broken = nullptr, const NetLimits& limits = {});

// The whole body (a 206 counts like a 200); -1 with "the download stopped" once it reaches 16 MiB.
// Any status but 200 and 206 gives an empty body.
int net_get(const std::string& url, std::string& body, std::string& error);

// Streams the body into `target` (through target + ".part", renamed when complete). True only for a whole
// body with status 200; on false nothing is left at the temporary name and `target` is untouched.
bool net_download_file(const std::string& url, const std::filesystem::path& target,
                       std::atomic<std::uint64_t>* progress, std::string& error,
                       const std::atomic<bool>* cancel = nullptr);

// Bytes offset .. offset + length - 1 into `body`; true only when exactly `length` bytes arrived. A 200
// answer (the range ignored) is skipped to the offset. Length 0 is true without a request.
bool net_get_range(std::string& body, const std::string& url, std::uint64_t offset, std::uint64_t length,
                   std::string& error, std::atomic<std::uint64_t>* progress = nullptr,
                   const NetLimits& limits = {});
