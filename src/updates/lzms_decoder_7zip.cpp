// The in-process LZMS decoder: 7-Zip's, built from Debian's 7zip source package (cmake/lzms_7zip.cmake).
// Its range decoder reads a block from the front and its bit reader from the back, and the two are held
// apart only between symbols: on a damaged block either may run a few bytes beyond the block's ends before
// the block is refused. So it never reads a block in place: it reads a copy with a zeroed margin on both
// sides, wider than either can run.
#include "updates/lzms_codec.h"

#include <CPP/Common/Common.h>
#include <CPP/7zip/Compress/LzmsDecoder.h>

#include <cstring>
#include <vector>

namespace {

// Between two checks the range decoder takes at most six 16-bit units and the bit reader looks at most
// eight bytes back; four times that is ample.
constexpr std::size_t margin = 64;

class SevenZipDecoder : public LzmsDecoder {
 public:
  bool decode(std::string_view block, char* out, std::size_t size) override {
    if (copy_.size() < block.size() + 2 * margin) copy_.resize(block.size() + 2 * margin);
    Byte* in = copy_.data() + margin;
    std::memset(copy_.data(), 0, margin);
    std::memcpy(in, block.data(), block.size());
    std::memset(in + block.size(), 0, margin);
    return decoder_.Code(in, block.size(), reinterpret_cast<Byte*>(out), size) == S_OK &&
           decoder_.GetUnpackSize() == size;
  }

 private:
  NCompress::NLzms::CDecoder decoder_;
  std::vector<Byte> copy_;
};

}  // namespace

std::unique_ptr<LzmsDecoder> make_inprocess_lzms_decoder(std::size_t) { return std::make_unique<SevenZipDecoder>(); }
