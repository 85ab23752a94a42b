// Between the shared HTTP client (http_client.cpp: addresses, redirects, limits, messages) and the one
// platform file that moves the bytes (libcurl on Linux, WinHTTP on Windows). Not for other callers.
#pragma once

#include "updates/http_client.h"

#include <chrono>
#include <string>
#include <vector>

using NetClock = std::chrono::steady_clock;

// How one exchange (one request, no redirect followed) ended.
enum class NetEnd {
  Whole,      // the answer arrived complete (its status may be any)
  NoAnswer,   // no connection, or no answer's status line
  Cut,        // the body ended before its announced length, or the connection failed part-way
  TooSlow,    // fewer than limits.min_bytes_per_second arrived for limits.stall_seconds
  Deadline,   // the request's deadline passed
  Stopped,    // the sink returned false
  Cancelled,  // net_cancel_all was called
};

struct NetExchange {
  NetEnd end = NetEnd::NoAnswer;
  int status = 0;         // the answer's status, 0 while none arrived
  std::string location;   // a redirect's Location, absolute or as the server sent it
  std::string content_range;  // a 206 answer's Content-Range ("bytes 100-199/1000"), "" for others
};

struct NetAddressParts {
  std::string scheme, host, path;  // path without the query
};

// Splits an absolute address with the platform's own parser; false when it cannot.
bool net_split_address(const std::string& address, NetAddressParts& parts);

// One GET of `address` with these header lines (without CR LF) and user agent. The body of a 200 or 206
// answer goes to `sink`; other bodies are drained. Ends at `deadline` when it is not NetClock's maximum.
NetExchange net_exchange(const std::string& address, const std::vector<std::string>& header_lines,
                         const char* user_agent, const NetLimits& limits, NetClock::time_point deadline,
                         const NetSink& sink);

// True once net_cancel_all was called (and net_allow_requests not since).
bool net_requests_cancelled();
// Interrupts every exchange in flight so that it sees net_requests_cancelled at once.
void net_wake_exchanges();
