// The LZMS block codec under the container: wimlib's here (lzms_codec_wimlib.cpp), the Compression API
// of Cabinet.dll on Windows (lzms_codec_win32.cpp), looked up when first needed, and where that is
// missing 7-Zip's decoder in process (lzms_decoder_7zip.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

class LzmsDecoder {
 public:
  virtual ~LzmsDecoder() = default;
  // Unpacks one block to exactly `size` bytes at `out`; false when the block is damaged.
  virtual bool decode(std::string_view block, char* out, std::size_t size) = 0;
};

class LzmsEncoder {
 public:
  virtual ~LzmsEncoder() = default;
  // The packed size of `block` at `out` (at most `capacity`), 0 when it does not fit.
  virtual std::size_t encode(std::string_view block, char* out, std::size_t capacity) = 0;
};

// Null when the codec cannot be made for blocks of up to `max_block` bytes. A destructive encoder needs
// less memory but may change a block it packed; a codec without that mode ignores it.
std::unique_ptr<LzmsDecoder> make_lzms_decoder(std::size_t max_block);
std::unique_ptr<LzmsEncoder> make_lzms_encoder(std::size_t max_block, bool destructive = false);

// 7-Zip's decoder, whatever the system has: the Windows program's when the Compression API is missing;
// on Linux only the tests, the fuzz target and the benchmark link it (korvo_lzms_7zip), beside wimlib.
std::unique_ptr<LzmsDecoder> make_inprocess_lzms_decoder(std::size_t max_block);
