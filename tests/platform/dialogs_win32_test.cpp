// The message box as the pages ask it, under Wine: it runs on a thread of its own while the asking
// window keeps drawing. It needs a display; tests/windows/window_test.sh runs this program with one.
#include "platform/dialogs.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Presses a button of the first window with that caption once it shows; false when none showed in 10 s.
bool answer_when_shown(const wchar_t* caption, int button) {
  for (int i = 0; i < 1000; ++i) {
    if (HWND box = FindWindowW(nullptr, caption)) return PostMessageW(box, WM_COMMAND, WPARAM(button), 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Dialogs, a_question_keeps_its_window_drawing_and_gives_the_button_pressed) {
  std::string display;
  if (!get_environment("DISPLAY", display) || display.empty())
    GTEST_SKIP() << "no display for the message box here; tests/windows/window_test.sh runs it with one";
  for (const int button : {IDYES, IDNO}) {
    std::atomic<int> drawn{0};
    set_dialog_host({"", [&drawn] { ++drawn; }});
    bool pressed = false;
    std::thread answerer([&] { pressed = answer_when_shown(L"Korvo question \u00e9", button); });
    const bool yes = ask_yes_no("Korvo question \u00e9", "Go on?");
    answerer.join();
    set_dialog_host({});
    ASSERT_TRUE(pressed) << "the question never showed";
    EXPECT_EQ(yes, button == IDYES);
    EXPECT_GT(drawn.load(), 0) << "the asking window was not drawn while the question was open";
  }
}

}  // namespace
