/*
 * Finds and decodes the picture on a worker and hands it over once. start() joins the previous
 * worker, the job stores its result under the mutex and then raises finished_, and take() moves
 * the picture out for the polling thread.
 */
#include "app/header_picture.h"

#include <system_error>
#include <utility>

#include "gfx/image_resize.h"
#include "mods/packs.h"

Image load_header_picture(const std::filesystem::path& root) {
  // A texture pack holds thousands of files: even finding this one is left to the worker.
  const std::filesystem::path file = find_replacement_file(root, header_texture_key);
  return file.empty() ? Image{} : resize_image(load_image_file(file), 1600, 800);
}

void HeaderPictureLoad::start(std::function<Image()> load, std::function<void()> finished) {
  wait();
  finished_ = false;
  auto job = [this, load = std::move(load), finished = std::move(finished)] {
    Image picture = load();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      picture_ = std::move(picture);
    }
    // Raised after the picture is stored and before the callback, so a loop woken by it finds the
    // picture.
    finished_ = true;
    if (finished) finished();
  };
  try {
    // Passes a copy, so `job` is still whole for the catch.
    worker_ = std::thread(job);
  } catch (const std::system_error&) {
    job();
  }
}

bool HeaderPictureLoad::take(Image& picture) {
  if (!finished_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (picture_.empty()) return false;
  picture = std::move(picture_);
  picture_ = {};
  return true;
}

void HeaderPictureLoad::wait() {
  if (worker_.joinable()) worker_.join();
}
