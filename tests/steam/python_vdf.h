// Python's vdf module (Debian's python3-vdf) as the independent reader and writer of shortcuts.vdf.
#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

// Runs the script with /usr/bin/python3 in `folder` (its files are named relative to it), with
// `import vdf` done. Returns what it printed; a failed script fails the test.
inline std::string run_python_vdf(const fs::path& folder, const std::string& script) {
  write_text_file(folder / "script.py", "import vdf, json, sys\n" + script);
  std::string output;
  const int status = run_shell("cd " + shell_quote(folder.string()) + " && /usr/bin/python3 script.py 2>&1", &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}
