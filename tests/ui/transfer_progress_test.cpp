// The texts every download and install shows, and the speed they are measured at.
#include "ui/transfer_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(TransferTexts, sizes_speeds_and_time_left) {
  // The unit is chosen by the rounded figure: 1023948 / 1024 is 999.949 and stays "999.9 KB",
  // while one byte more would round to 1000.0 and so becomes "1.0 MB". TB is the last unit, so the
  // largest count runs to eight digits there.
  struct Size {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 bytes"}, {1, "1 byte"}, {10, "10 bytes"}, {1023, "1023 bytes"}, {1024, "1.0 KB"},
               {655360, "640.0 KB"}, {1023948, "999.9 KB"}, {1023949, "1.0 MB"}, {1468006, "1.4 MB"},
               {2684354560ull, "2.5 GB"}, {UINT64_MAX, "16777216.0 TB"}};
  for (const Size& s : sizes) EXPECT_EQ(format_size(s.bytes), s.text) << s.bytes;

  EXPECT_EQ(transfer_amount_text(1468006, 2684354560ull), "1.4 MB of 2.5 GB");
  EXPECT_EQ(transfer_amount_text(300, 0), "300 bytes") << "no total yet";
  EXPECT_EQ(transfer_speed_text(3355443.2), "3.2 MB/s");

  // Times round up: 6001 bytes at 100 a second are just over 60 seconds, hence 2 minutes. Nothing
  // left still reads as 1 second, and a zero speed or an absurdly long wait gives no text.
  struct Left {
    std::uint64_t bytes;
    double speed;
    const char* text;
  } lefts[] = {{0, 100, "about 1 s left"}, {4000, 100, "about 40 s left"}, {6000, 100, "about 1 min left"},
               {6001, 100, "about 2 min left"}, {390000, 100, "about 1 h 5 min left"}, {100, 0, ""},
               {UINT64_MAX, 1, ""}};
  for (const Left& l : lefts) EXPECT_EQ(time_left_text(l.bytes, l.speed), l.text) << l.bytes << " at " << l.speed;

  // 2097152 of the 3145728 bytes are left, which takes 2 seconds at 1048576 a second.
  TransferView view{"x", "Downloading", 1048576, 3145728, 0};
  EXPECT_EQ(transfer_line(view, 0), "1.0 MB of 3.0 MB") << "no speed until it was measured";
  EXPECT_EQ(transfer_line(view, 1048576), "1.0 MB of 3.0 MB, 1.0 MB/s, about 2 s left");
}

// The times are passed in as seconds, so the test needs no clock and no waiting.
TEST(TransferTexts, the_meter_measures_the_last_seconds_and_starts_afresh_for_a_new_run) {
  TransferMeter meter;
  meter.sample(0, 10.0);
  EXPECT_EQ(meter.bytes_per_second(), 0.0);
  meter.sample(100, 10.1);
  EXPECT_EQ(meter.bytes_per_second(), 0.0) << "a tenth of a second tells nothing yet";
  for (int i = 2; i <= 100; ++i) meter.sample(std::uint64_t(i) * 100, 10.0 + i * 0.1);  // 1,000 bytes/s
  EXPECT_NEAR(meter.bytes_per_second(), 1000.0, 1.0);
  // Sixty samples span six seconds, longer than the window, so no slow sample is left to pull the
  // average down.
  for (int i = 1; i <= 60; ++i) meter.sample(10000 + std::uint64_t(i) * 1000, 20.0 + i * 0.1);  // 10,000 bytes/s
  EXPECT_NEAR(meter.bytes_per_second(), 10000.0, 1.0) << "only the last five seconds count";
  meter.sample(5, 30.0);  // a new run: fewer bytes than before
  EXPECT_EQ(meter.bytes_per_second(), 0.0);
  // 500 bytes in one second, counted from the sample of 5 bytes that began the run.
  meter.sample(505, 31.0);
  EXPECT_NEAR(meter.bytes_per_second(), 500.0, 1.0);
}

}  // namespace
