// The memory card writer over a crafted image: the game's folder written onto it is refused with a message
// and the image left as it was, or read back whole by the reader, with the card's other folders unchanged.
#include "fuzz_input.h"
#include "saves/memory_card_writer.h"

namespace {

std::vector<CardFile> save_folder() {
  return {{"BESLES-50918", std::string(3000, 's')}, {"icon.sys", std::string(964, 'i')}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string original(fuzz::as_text(data, size));
  std::vector<CardFolder> before;
  std::string read_error;
  const bool readable = read_card_image(original, before, read_error);

  std::string image = original, error;
  const bool written = write_card_folder(image, "BESLES-50918", save_folder(), error);
  if (!written) {
    fuzz::check(!error.empty() && image == original, "a refused card has a message and is left as it was");
    return 0;
  }
  fuzz::check(readable, "only a card the reader takes is written");
  fuzz::check(image.size() == original.size(), "the card keeps its size");
  std::vector<CardFolder> after;
  fuzz::check(read_card_image(image, after, error), "the written card reads");
  bool found = false;
  for (const CardFolder& folder : after) {
    if (folder.name != "BESLES-50918") continue;
    found = true;
    fuzz::check(folder.files.size() == 2 && folder.files[0].bytes == save_folder()[0].bytes &&
                    folder.files[1].bytes == save_folder()[1].bytes,
                "the folder reads back as written");
  }
  fuzz::check(found, "the written folder is on the card");
  for (const CardFolder& old : before) {
    if (old.name == "BESLES-50918") continue;
    bool kept = false;
    for (const CardFolder& now : after)
      if (now.name == old.name && now.files.size() == old.files.size()) kept = true;
    fuzz::check(kept, "the card's other folders stay");
  }
  return 0;
}
