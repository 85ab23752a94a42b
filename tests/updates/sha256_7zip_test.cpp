// The in-process SHA-256 (7-Zip's, the Windows program's digest under Wine) on the standard test vectors,
// and against the system's own digest (CNG on Windows and under Wine, OpenSSL on Linux) on data of many
// sizes around the 64-byte block, added whole and in pieces that cross the blocks at every offset.
#include "updates/sha256.h"
#include "updates/sha256_7zip.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace {

std::string hex(std::string_view digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// The system's digest called directly, whichever digest the program's Sha256 picked.
std::string system_digest(std::string_view data) {
  unsigned char digest[32] = {};
#ifdef _WIN32
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
  const NTSTATUS status = BCryptHash(provider, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                     ULONG(data.size()), digest, sizeof digest);
  BCryptCloseAlgorithmProvider(provider, 0);
  if (status != 0) return {};
#else
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr)) return {};
#endif
  return hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string inprocess_hex(std::string_view data, std::size_t piece) {
  InprocessSha256 digest;
  for (std::size_t at = 0; at < data.size(); at += piece) digest.add(data.substr(at, piece));
  return hex(digest.finish());
}

TEST(InprocessSha256, StandardVectors) {
  struct Case {
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.substr(0, 60));
    EXPECT_EQ(inprocess_hex(c.data, c.data.size() + 1), c.digest);
    EXPECT_EQ(inprocess_hex(c.data, 7), c.digest);
    EXPECT_EQ(system_digest(c.data), c.digest);
    EXPECT_EQ(sha256_hex(c.data), c.digest);  // the program's digest, whichever it is here
  }
}

TEST(InprocessSha256, MatchesTheSystemDigestAcrossBlocks) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 260; ++n) sizes.push_back(n);
  for (std::size_t n : {1000, 4095, 4096, 4097, 65535, 65536, 65537, (1 << 20) + 3, (3 << 20) + 55}) sizes.push_back(n);
  const std::string all = random_bytes(sizes.back(), 11);
  for (std::size_t size : sizes) {
    const std::string_view data(all.data(), size);
    const std::string expected = system_digest(data);
    ASSERT_EQ(expected.size(), 64u);
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(63), std::size_t(64), std::size_t(65),
                              std::size_t(1000), size + 1}) {
      if (piece == 1 && size > 4097) continue;  // byte by byte only where it stays quick
      ASSERT_EQ(inprocess_hex(data, piece), expected) << size << " bytes in pieces of " << piece;
    }
    Sha256 program;
    program.add(data);
    ASSERT_EQ(program.finish_hex(), expected) << size << " bytes, the program's digest";
  }
}

}  // namespace
