// The pictures of tests/gfx/make_pictures.py: real ones made by PIL and convert, and the crafted ones
// that once held the launcher, written at test time.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

// Writes the named pictures (space-separated; empty for all) into `folder`; false (and a test failure)
// when the script fails.
inline bool make_pictures(const fs::path& folder, const std::string& names = "") {
  std::string output;
  const int status = run_shell("/usr/bin/python3 " + shell_quote(KORVO_SOURCE_DIR "/tests/gfx/make_pictures.py") + " " +
                                   shell_quote(linux_path(folder)) + " " + names + " 2>&1",
                               &output);
  EXPECT_EQ(status, 0) << output;
  return status == 0;
}
