// 7-Zip's LZMS decoder, the Windows program's where the system has none, on one block: the first three
// bytes give the size to unpack to (at most 1 MiB), the rest is the block, placed before an unreadable
// page. The decoder is built with the sanitizers, so any read or write outside the block and the output
// is a finding. Where wimlib also reads the block, both must give the same bytes.
#include "fuzz_input.h"
#include "updates/lzms_codec.h"

#include <wimlib.h>

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t unpacked = 1 + ((std::size_t(data[0]) | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16) & 0xFFFFF);
  const fuzz::GuardedBytes block(fuzz::as_text(data + 3, size - 3));
  static const std::unique_ptr<LzmsDecoder> decoder = make_inprocess_lzms_decoder(1u << 20);
  fuzz::check(decoder != nullptr, "the decoder is made");
  std::unique_ptr<char[]> ours(new char[unpacked]);
  if (!decoder->decode(block.view(), ours.get(), unpacked)) return 0;

  if (unpacked < 3) return 0;  // wimlib faults on such outputs (the launcher's wimlib codec refuses them)
  wimlib_decompressor* d = nullptr;
  fuzz::check(wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, unpacked, &d) == 0, "wimlib's decompressor");
  std::string theirs(unpacked, '\0');
  const bool wimlib_read = wimlib_decompress(block.view().data(), block.view().size(), theirs.data(), unpacked, d) == 0;
  wimlib_free_decompressor(d);
  fuzz::check(!wimlib_read || theirs == std::string_view(ours.get(), unpacked), "both decoders read the same bytes");
  return 0;
}
