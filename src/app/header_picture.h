// The HD pack's header picture, found, read, decoded and resized on a worker thread, so that no picture
// from Packs holds the window's first frame: the header shows its gradient until the picture is ready,
// and the window's thread then makes the texture from it (OpenGL only there).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "gfx/image.h"

// The header's picture from the HD pack in the game root, at the 1600 x 800 the header draws it at;
// empty when the pack has none or it does not load.
Image load_header_picture(const std::filesystem::path& root);

class HeaderPictureLoad {
 public:
  HeaderPictureLoad() = default;
  ~HeaderPictureLoad() { wait(); }
  HeaderPictureLoad(const HeaderPictureLoad&) = delete;
  HeaderPictureLoad& operator=(const HeaderPictureLoad&) = delete;

  // Runs `load` on a worker thread (on the calling thread when none can be started), after waiting for
  // the previous one; `finished` is called on that thread when it has ended, to wake the window's loop.
  void start(std::function<Image()> load, std::function<void()> finished);
  // The picture, handed over once the worker has finished with one; false before, after the hand-over,
  // and when it found none.
  bool take(Image& picture);
  // Waits for the worker (at exit: before the window and its library go away).
  void wait();

 private:
  std::thread worker_;
  std::atomic<bool> finished_{false};
  std::mutex mutex_;
  Image picture_;  // under mutex_
};
