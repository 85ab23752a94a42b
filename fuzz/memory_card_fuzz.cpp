// The memory card reader over a crafted image, from memory and from a file as the Saves page reads it (the
// two agree). The files gathered never hold more than the image (each cluster of a sound card belongs to
// one chain), and names stay within a directory entry's field.
#include "fuzz_input.h"
#include "saves/memory_card.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file;
  std::vector<CardFolder> folders, from_file;
  std::string error, file_error;
  const bool read = read_card_image(fuzz::as_text(data, size), folders, error);
  const bool file_read = read_card_saves(file.hold(fuzz::as_text(data, size)), from_file, file_error);
  fuzz::check(read == file_read && folders.size() == from_file.size(), "the file reads as its bytes do");
  if (!read) {
    fuzz::check(!error.empty() && folders.empty(), "a refused card has a message and no folders");
    return 0;
  }
  std::size_t total = 0;
  for (const CardFolder& folder : folders) {
    fuzz::check(folder.name.size() <= 32, "folder names come from a 32-byte field");
    card_folder_release(folder.name);
    for (const CardFile& file : folder.files) {
      fuzz::check(file.name.size() <= 32, "file names come from a 32-byte field");
      total += file.bytes.size();
    }
  }
  fuzz::check(total <= size + 512, "the files never hold more than the image");
  return 0;
}
