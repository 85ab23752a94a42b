// When a disc image in the games folder counts as still being copied, driven by the steady seconds and
// file times the test passes in (no waiting), and when a quiet image is found cut short of its volume.
#include "game/image_watch.h"

#include "iso_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using file_clock = fs::file_time_type::clock;

void append(const fs::path& path, std::size_t bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes, 'x');
}

class ImageWatch : public ::testing::Test {
 protected:
  ImageWatch() {
    fs::create_directories(temp_ / "games");
    write_text_file(image_, "first piece");
  }
  // The image's modification time put `age` before the moment the watch is told is now.
  void modified_ago(std::chrono::seconds age) { fs::last_write_time(image_, file_now_ - age); }
  ImageCondition look(double now) { return watch_.look(image_, now, file_now_); }

  TempFolder temp_;
  const fs::path image_ = temp_ / "games" / "disc.iso";
  const fs::file_time_type file_now_ = file_clock::now();
  DiscImageWatch watch_{3.0};
};

// One look at a time; each step changes the file (or not) and then looks at the given second.
TEST_F(ImageWatch, a_change_in_size_or_time_makes_the_image_being_copied_until_it_is_quiet) {
  struct Step {
    const char* change;
    double now;
    ImageCondition expected;
  };
  modified_ago(1h);
  const Step steps[] = {
      {"none (first look, old time)", 10.0, ImageCondition::Ready},
      {"grows", 11.0, ImageCondition::BeingCopied},
      {"none", 13.9, ImageCondition::BeingCopied},
      {"none", 14.0, ImageCondition::Ready},
      {"time only (a copy into a file made at full size)", 15.0, ImageCondition::BeingCopied},
      {"grows", 17.0, ImageCondition::BeingCopied},
      {"none", 19.5, ImageCondition::BeingCopied},
      {"none", 20.0, ImageCondition::Ready},
  };
  int times_changed = 0;
  for (const Step& step : steps) {
    const std::string change = step.change;
    if (change == "grows") append(image_, 1000);
    if (change.starts_with("grows") || change.starts_with("time")) modified_ago(std::chrono::seconds(100 - ++times_changed));
    EXPECT_EQ(look(step.now), step.expected) << step.change << " at " << step.now;
  }
}

TEST_F(ImageWatch, on_the_first_look_only_a_time_within_the_quiet_period_counts_as_a_change) {
  struct Case {
    const char* name;
    std::chrono::seconds age;
    ImageCondition at_first, a_second_later;
  };
  const Case cases[] = {
      {"written 2 s ago", 2s, ImageCondition::BeingCopied, ImageCondition::Ready},
      {"written just now", 0s, ImageCondition::BeingCopied, ImageCondition::BeingCopied},
      {"written an hour ago", 1h, ImageCondition::Ready, ImageCondition::Ready},
      // A clock set differently where the file was made: a time ahead says nothing of a copy.
      {"dated an hour ahead", -1h, ImageCondition::Ready, ImageCondition::Ready},
  };
  for (const Case& c : cases) {
    DiscImageWatch watch(3.0);
    fs::last_write_time(image_, file_now_ - c.age);
    EXPECT_EQ(watch.look(image_, 50.0, file_now_), c.at_first) << c.name;
    EXPECT_EQ(watch.look(image_, 51.0, file_now_), c.a_second_later) << c.name;
  }
}

TEST_F(ImageWatch, a_quiet_image_shorter_than_its_volume_is_incomplete_and_a_whole_one_ready) {
  const fs::path tree = temp_ / "tree";
  write_supported_disc(tree);
  ASSERT_TRUE(make_iso(tree, image_));
  const std::uintmax_t whole = fs::file_size(image_);
  modified_ago(1h);
  EXPECT_EQ(look(1.0), ImageCondition::Ready);
  // Cut by one block: the same image is looked at anew once its size changed and it is quiet again.
  fs::resize_file(image_, whole - 2048);
  modified_ago(1h);
  EXPECT_EQ(look(2.0), ImageCondition::BeingCopied);
  EXPECT_EQ(look(5.0), ImageCondition::Incomplete);
  // A file that is no disc image at all has no volume to fall short of: the install says what it is.
  write_text_file(image_, std::string(50000, 'x'));
  modified_ago(1h);
  EXPECT_EQ(look(10.0), ImageCondition::BeingCopied);
  EXPECT_EQ(look(13.0), ImageCondition::Ready);
  fs::remove(image_);
  EXPECT_EQ(look(14.0), ImageCondition::Ready);
}

}  // namespace
