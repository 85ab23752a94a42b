// SHA-256 (OpenSSL's EVP digests here, CNG's BCrypt on Windows, an in-process one under Wine) as the 64 lower-case hexadecimal digits the packages and releases use.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// The digest of a byte buffer.
std::string sha256_hex(std::string_view bytes);
// The digest of a file read 1 MiB at a time; "" when it cannot be opened or read.
std::string sha256_file_hex(const std::filesystem::path& path);

// A running digest for data that arrives in pieces (unpacked blocks of a part).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::string_view bytes);
  // The digest of everything added; the object is spent afterwards.
  std::string finish_hex();

 private:
  // The 32 digest bytes (sha256_openssl.cpp, sha256_win32.cpp).
  std::string finish();
  struct State;
  std::unique_ptr<State> state_;
};
