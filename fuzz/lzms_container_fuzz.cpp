// The LZMS buffer container around wimlib's decompressor. wimlib is not built with the sanitizers, so the
// part ends at an unreadable page: a read past its end faults instead of passing unseen. The unpacked size
// the file list would give is taken from the header (a mismatch is refused before anything is read).
// The streaming reader must agree with the whole-part call on every input.
#include "fuzz_input.h"
#include "updates/lzms_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::GuardedBytes part(fuzz::as_text(data, size));
  std::uint64_t unpacked_size = 0;
  for (std::size_t i = 0; i < 8 && 8 + i < size; ++i) unpacked_size |= std::uint64_t(data[8 + i]) << (8 * i);
  std::uint64_t delivered = 0;
  const UnpackResult result = unpack_lzms_container(part.view(), unpacked_size, [&](std::string_view block) {
    fuzz::check(!block.empty() && block.size() <= lzms_container_max_block, "blocks are 1 byte to 64 MiB");
    delivered += block.size();
    return true;
  });
  fuzz::check(result != UnpackResult::SinkFailed, "the sink never refused");
  fuzz::check(result != UnpackResult::Ok || delivered == unpacked_size, "an unpacked part has exactly its size");

  // The same part as a download hands it over, in pieces: the same blocks and the same result.
  const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 97;
  std::uint64_t delivered_in_pieces = 0;
  LzmsContainerReader reader(unpacked_size, [&](std::string_view block) {
    delivered_in_pieces += block.size();
    return true;
  });
  for (std::size_t at = 0; at < size && reader.add(part.view().substr(at, piece)); at += piece) {
  }
  fuzz::check(reader.finish() == result, "pieces give the result of the whole part");
  fuzz::check(result != UnpackResult::Ok || delivered_in_pieces == delivered, "pieces unpack the same bytes");
  return 0;
}
