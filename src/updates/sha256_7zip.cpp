#include "updates/sha256_7zip.h"

#include <C/Sha256.h>

struct InprocessSha256::State {
  CSha256 context;
};

InprocessSha256::InprocessSha256() : state_(new State) {
  // 7-Zip picks its block function (the SHA instructions or plain code) once for the program.
  static const bool prepared = (Sha256Prepare(), true);
  (void)prepared;
  Sha256_Init(&state_->context);
}

InprocessSha256::~InprocessSha256() = default;

void InprocessSha256::add(std::string_view bytes) {
  Sha256_Update(&state_->context, reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
}

std::string InprocessSha256::finish() {
  Byte digest[SHA256_DIGEST_SIZE];
  Sha256_Final(&state_->context, digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}
