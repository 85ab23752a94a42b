#include "updates/http_client.h"

#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdio>

int net_get(const std::string& url, std::string& body, std::string& error) {
  body.clear();
  return net_request(url, {}, [&](std::string_view chunk, int) {
    body.append(chunk);
    return body.size() < net_memory_cap;
  }, error);
}

bool net_download_file(const std::string& url, const std::filesystem::path& target,
                       std::atomic<std::uint64_t>* progress, std::string& error, const std::atomic<bool>* cancel) {
  create_folders(target.parent_path());
  const std::filesystem::path partial = with_suffix(target, ".part");
  std::FILE* file = create_new_file_stream(partial);
  if (!file) {
    error = "cannot write " + path_to_utf8(target);
    return false;
  }
  bool broken = false;
  std::string message;
  int status = net_request(url, {}, [&](std::string_view chunk, int) {
    if (progress) progress->fetch_add(chunk.size());
    if (cancel && cancel->load()) return false;
    return std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
  }, message, &broken);
  bool closed = std::fclose(file) == 0;
  if (status == 200 && !broken && closed && move_file_replacing(partial, target)) return true;

  if (message.empty()) {
    if (status != 200) message = "the server answered " + std::to_string(status);
    else if (broken) message = "the download ended early";  // a cut body is not a whole file
    else message = "cannot write " + path_to_utf8(target);
  }
  error = message;
  remove_file(partial);
  return false;
}

bool net_get_range(std::string& body, const std::string& url, std::uint64_t offset, std::uint64_t length,
                   std::string& error, std::atomic<std::uint64_t>* progress, const NetLimits& limits) {
  body.clear();
  if (length == 0) return true;
  if (length - 1 > UINT64_MAX - offset) {  // no resource has bytes beyond the 64-bit range
    error = "the download ended early";
    return false;
  }
  const std::string range =
      "Range: bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1);
  std::uint64_t skipped = 0;
  bool done = false;
  std::string message;
  int status = net_request(url, {range}, [&](std::string_view chunk, int status) {
    if (status == 200 && skipped < offset) {
      std::uint64_t skip = std::min<std::uint64_t>(offset - skipped, chunk.size());
      skipped += skip;
      chunk.remove_prefix(std::size_t(skip));
    }
    std::uint64_t wanted = length - body.size();
    std::string_view taken = chunk.substr(0, std::size_t(std::min<std::uint64_t>(wanted, chunk.size())));
    body.append(taken);
    if (progress) progress->fetch_add(taken.size());
    if (body.size() == length) {
      done = true;
      return false;
    }
    return true;
  }, message, nullptr, limits);
  if (done) {
    error.clear();
    return true;
  }
  if (status == 200 || status == 206 || status == -1) error = "the download ended early";
  else if (status <= 0 && !message.empty()) error = message;
  else error = "the server answered " + std::to_string(status);
  return false;
}
