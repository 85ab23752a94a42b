// Whether a disc image in the games folder can be installed yet: an image whose size or modification
// time changed within the last few seconds is still being written (copied from a stick, downloaded), and
// a quiet image shorter than the volume its descriptor names was cut short. The window looks at its
// images often (the Game files page each frame, the "Game found" scan every 3 seconds); each look
// records what the file is like, so a change between two looks is seen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

enum class ImageCondition { Ready, BeingCopied, Incomplete };

class DiscImageWatch {
 public:
  // Quiet for this long, an image is no longer taken as being copied: a copy at any speed grows the file
  // (and moves its time) far more often than this.
  static constexpr double default_quiet_seconds = 3.0;

  explicit DiscImageWatch(double quiet_seconds = default_quiet_seconds) : quiet_(quiet_seconds) {}

  // `now` is seconds of a steady clock; `file_now` the file system's clock at the same moment. An image
  // met for the first time counts as changed when its modification time was, if that lies within the quiet
  // period before `file_now`. An image that cannot be looked at (gone meanwhile) is Ready: the install
  // then says what is wrong with it.
  ImageCondition look(const std::filesystem::path& image, double now, std::filesystem::file_time_type file_now);
  ImageCondition look(const std::filesystem::path& image, double now) {
    return look(image, now, std::filesystem::file_time_type::clock::now());
  }

 private:
  struct Seen {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    double since = 0;             // when this size and time were first seen (steady seconds)
    bool volume_checked = false;  // whether `incomplete` was found for this size and time
    bool incomplete = false;
  };
  double quiet_;
  std::map<std::filesystem::path, Seen> seen_;
};
