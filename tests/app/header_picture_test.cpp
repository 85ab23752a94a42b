// The header picture's worker: the window's thread never waits for the picture, takes it once when it is
// ready, and the picture is found, checked and sized as the header draws it.
#include "app/header_picture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "gfx/picture_fixtures.h"
#include "support/test_support.h"

namespace {

Image one_pixel() { return Image{1, 1, {0, 192, 0, 255}}; }

TEST(HeaderPicture, start_returns_at_once_and_the_picture_is_taken_once_when_the_worker_has_it) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> wakeups{0};
  HeaderPictureLoad load;
  // Held until released below, or for 10 s at most: a start that ran the load itself would wait that long.
  load.start([released] { released.wait_for(std::chrono::seconds(10)); return one_pixel(); }, [&] { ++wakeups; });
  Image picture;
  EXPECT_FALSE(load.take(picture)) << "the load is still held";
  EXPECT_EQ(wakeups, 0);
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return load.take(picture); })) << "the picture never arrived";
  EXPECT_EQ(picture.pixels, one_pixel().pixels);
  EXPECT_EQ(wakeups, 1);
  Image again;
  EXPECT_FALSE(load.take(again)) << "handed over once";
}

TEST(HeaderPicture, a_load_that_finds_nothing_gives_nothing_and_a_new_start_waits_for_the_old_worker) {
  HeaderPictureLoad load;
  std::atomic<bool> first_done{false};
  load.start([&] { std::this_thread::yield(); first_done = true; return Image{}; }, {});
  load.start([&] { return first_done ? one_pixel() : Image{}; }, {});
  load.wait();
  Image picture;
  EXPECT_TRUE(load.take(picture)) << "the second load ran after the first had ended";
  load.start([] { return Image{}; }, {});
  load.wait();
  EXPECT_FALSE(load.take(picture));
}

TEST(HeaderPicture, the_packs_picture_is_sized_for_the_header_and_one_of_another_kind_is_not_read) {
  TempFolder root;
  const fs::path replacements = root / "Packs" / "replacements";
  EXPECT_TRUE(load_header_picture(root.path()).empty()) << "no pack";
  ASSERT_TRUE(make_pictures(replacements, "rgba.png baseline.jpg"));
  fs::rename(replacements / "baseline.jpg", replacements / "4c912549c69df556-a.png");
  EXPECT_TRUE(load_header_picture(root.path()).empty()) << "a JPEG named as a PNG";
  fs::remove(replacements / "4c912549c69df556-a.png");
  fs::rename(replacements / "rgba.png", replacements / "4c912549c69df556-a.png");
  const Image picture = load_header_picture(root.path());
  EXPECT_EQ(picture.width, 1600);
  EXPECT_EQ(picture.height, 800);
}

}  // namespace
