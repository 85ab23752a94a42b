// CNG's SHA-256, or under Wine (Proton), whose CNG hashes several times slower than the processor can,
// the in-process one (updates/sha256_7zip.h). One check at run time picks it for the program.
#include "updates/sha256.h"

#include "updates/sha256_7zip.h"

#include <windows.h>

#include <bcrypt.h>

namespace {

// The provider is opened once for the program (opening one is slow) and shared by every thread's digests,
// which CNG allows for an algorithm handle. Null when it cannot be opened.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    return BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 ? h : nullptr;
  }();
  return provider;
}

// Wine's ntdll exports wine_get_version; Windows' does not. ntdll is loaded in every process, so this
// loads nothing (and nothing from the program's folder).
bool under_wine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace

struct Sha256::State {
  std::unique_ptr<InprocessSha256> inprocess;  // under Wine; CNG's hash otherwise
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(new State) {
  if (under_wine())
    state_->inprocess = std::make_unique<InprocessSha256>();
  else if (BCRYPT_ALG_HANDLE provider = sha256_provider())
    BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0);
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  if (state_->inprocess) return state_->inprocess->add(bytes);
  // BCryptHashData takes a 32-bit length: large buffers go in pieces.
  while (state_->hash && !bytes.empty()) {
    const ULONG piece = ULONG(bytes.size() < 0x40000000 ? bytes.size() : 0x40000000);
    BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0);
    bytes.remove_prefix(piece);
  }
}

std::string Sha256::finish() {
  if (state_->inprocess) return state_->inprocess->finish();
  unsigned char digest[32];
  // A provider that could not be opened yields no digest, which matches no package's check sum.
  if (!state_->hash || BCryptFinishHash(state_->hash, digest, sizeof digest, 0) != 0) return {};
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}
