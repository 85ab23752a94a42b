#include "game/image_watch.h"

#include "iso9660/image.h"

#include <chrono>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

ImageCondition DiscImageWatch::look(const fs::path& image, double now, fs::file_time_type file_now) {
  std::error_code size_error, time_error;
  const std::uintmax_t size = fs::file_size(image, size_error);
  const fs::file_time_type modified = fs::last_write_time(image, time_error);
  if (size_error || time_error) {
    seen_.erase(image);
    return ImageCondition::Ready;
  }
  auto found = seen_.find(image);
  if (found == seen_.end()) {
    // A time in the future (a clock set differently where the file was made) says nothing of a copy. An
    // image quiet from the start stays Ready for any clock until it changes.
    const double age = std::chrono::duration<double>(file_now - modified).count();
    const double since = age >= 0 && age < quiet_ ? now - age : -std::numeric_limits<double>::infinity();
    found = seen_.emplace(image, Seen{size, modified, since}).first;
  } else if (found->second.size != size || found->second.modified != modified) {
    found->second = Seen{size, modified, now};
  }
  Seen& seen = found->second;
  if (now - seen.since < quiet_) return ImageCondition::BeingCopied;
  // Read once for each size and time: the page looks every frame.
  if (!seen.volume_checked) {
    seen.volume_checked = true;
    seen.incomplete = iso9660::volume_bytes_of(image) > size;
  }
  return seen.incomplete ? ImageCondition::Incomplete : ImageCondition::Ready;
}
