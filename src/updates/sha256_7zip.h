// The in-process SHA-256: 7-Zip's, built from Debian's 7zip source package (cmake/lzms_7zip.cmake), with
// the processor's SHA instructions where it has them. The Windows program's digest under Wine, whose CNG
// is several times slower.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class InprocessSha256 {
 public:
  InprocessSha256();
  ~InprocessSha256();
  InprocessSha256(const InprocessSha256&) = delete;
  InprocessSha256& operator=(const InprocessSha256&) = delete;
  void add(std::string_view bytes);
  // The 32 digest bytes of everything added; the object is spent afterwards.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
