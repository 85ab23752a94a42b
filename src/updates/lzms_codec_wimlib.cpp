#include "updates/lzms_codec.h"

#include <wimlib.h>

namespace {

class WimlibDecoder : public LzmsDecoder {
 public:
  explicit WimlibDecoder(wimlib_decompressor* d) : d_(d) {}
  ~WimlibDecoder() override { wimlib_free_decompressor(d_); }
  bool decode(std::string_view block, char* out, std::size_t size) override {
    // wimlib faults on an output of one or two bytes. No such block is ever stored compressed: LZMS
    // cannot make it smaller, and a block that did not shrink is kept as is.
    if (size < 3) return false;
    return wimlib_decompress(block.data(), block.size(), out, size, d_) == 0;
  }

 private:
  wimlib_decompressor* d_;
};

class WimlibEncoder : public LzmsEncoder {
 public:
  explicit WimlibEncoder(wimlib_compressor* c) : c_(c) {}
  ~WimlibEncoder() override { wimlib_free_compressor(c_); }
  std::size_t encode(std::string_view block, char* out, std::size_t capacity) override {
    // wimlib itself returns 0 when the result would not fit in `capacity`, which is what encode
    // promises.
    return wimlib_compress(block.data(), block.size(), out, capacity, c_);
  }

 private:
  wimlib_compressor* c_;
};

}  // namespace

std::unique_ptr<LzmsDecoder> make_lzms_decoder(std::size_t max_block) {
  wimlib_decompressor* made = nullptr;
  if (wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, max_block, &made) != 0) return nullptr;
  return std::make_unique<WimlibDecoder>(made);
}

std::unique_ptr<LzmsEncoder> make_lzms_encoder(std::size_t max_block, bool destructive) {
  wimlib_compressor* made = nullptr;
  // The flag is combined with the level in one argument, so with a level of 0 both modes compress
  // at the default level.
  const unsigned level = destructive ? WIMLIB_COMPRESSOR_FLAG_DESTRUCTIVE : 0;  // 0: the default level
  if (wimlib_create_compressor(WIMLIB_COMPRESSION_TYPE_LZMS, max_block, level, &made) != 0) return nullptr;
  return std::make_unique<WimlibEncoder>(made);
}
