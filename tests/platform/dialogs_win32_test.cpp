// The message box and the common open-file dialog under Wine, answered from another thread the way a
// person would: the dialog is found by its title, its controls filled in and its buttons pressed. Wine
// draws them on an X display of their own, in a prefix of their own (tests/windows/on_display.sh).
#include "platform/dialogs.h"
#include "platform/text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace {

// The top-level window of this process with that title, once it shows (10 seconds at most).
HWND wait_for_window(const std::wstring& title) {
  for (int i = 0; i < 1000; ++i) {
    if (HWND window = FindWindowW(nullptr, title.c_str())) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

std::wstring window_text(HWND window) {
  std::wstring text(1024, L'\0');
  text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

// A person answering the dialog titled `title` from another thread, as the window shows it.
class Answerer {
 public:
  Answerer(std::wstring title, std::function<void(HWND)> answer)
      : thread_([this, title = std::move(title), answer = std::move(answer)] {
          HWND dialog = wait_for_window(title);
          found_ = dialog != nullptr;
          if (dialog) answer(dialog);
        }) {}
  ~Answerer() { found(); }
  // Waits for the answer.
  bool found() {
    if (thread_.joinable()) thread_.join();
    return found_;
  }

 private:
  std::atomic<bool> found_{false};
  std::thread thread_;
};

// The statics of a message box hold its text; the one that holds `text` shows it.
bool shows_text(HWND dialog, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    bool found;
  } search{&text, false};
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (window_text(child) == *s->text) s->found = true;
        return !s->found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(Dialogs, the_message_box_shows_caption_and_text_and_answers_the_button_pressed) {
  const std::string caption = "Supprimer é 日本 🎮", text = "Empty slot 3?\nIt cannot be undone.";
  const std::wstring wide_caption = path_from_utf8(caption).native(), wide_text = path_from_utf8(text).native();
  for (int button : {IDYES, IDNO}) {
    std::atomic<bool> text_shown{false};
    Answerer person(wide_caption, [&](HWND box) {
      text_shown = shows_text(box, wide_text);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
    EXPECT_EQ(ask_yes_no(caption, text), button == IDYES);
    EXPECT_TRUE(person.found());
    EXPECT_TRUE(text_shown);
  }

  // With the launcher's window named by its handle in decimal, the box belongs to it (so stays above it),
  // and the window keeps drawing (here: handling its messages) while the question waits.
  HWND window = CreateWindowExW(0, L"STATIC", L"the launcher", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  std::atomic<int> draws{0};
  set_dialog_host({std::to_string(reinterpret_cast<std::uintptr_t>(window)), [&] {
                     ++draws;
                     for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
                   }});
  std::atomic<HWND> owner{nullptr};
  Answerer person(wide_caption, [&](HWND box) {
    owner = GetWindow(box, GW_OWNER);
    // Answered once the window has drawn a few times meanwhile (or after 10 s, which the check below fails).
    static_cast<void>(wait_until([&] { return draws.load() > 3; }));
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
  });
  EXPECT_TRUE(ask_yes_no(caption, text));
  set_dialog_host({});
  EXPECT_TRUE(person.found());
  EXPECT_EQ(owner.load(), window);
  EXPECT_GT(draws.load(), 3);
  DestroyWindow(window);
}

// The file name box of the common dialog (a combo box in the Explorer style, an edit box in the old one).
void type_file_name(HWND dialog, const std::wstring& name) {
  HWND box = GetDlgItem(dialog, cmb13);
  if (!box) box = GetDlgItem(dialog, edt1);
  SetWindowTextW(box, name.c_str());
}

TEST(Dialogs, the_open_file_dialog_gives_back_the_chosen_file_or_nothing_when_cancelled) {
  TempFolder dir;
  const fs::path card = dir / path_from_utf8("Cartes é 日本 🎮") / "card 1.ps2";
  write_text_file(card, "card");
  const std::wstring title = L"Choose a PCSX2 memory card";
  {
    Answerer person(title, [&](HWND dialog) {
      type_file_name(dialog, card.native());
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(pick_memory_card_file().native(), card.native());
    EXPECT_TRUE(person.found());
  }
  Answerer person(L"Choose a mod to install",
                  [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
  EXPECT_EQ(pick_mod_file(), fs::path());
  EXPECT_TRUE(person.found());
}

}  // namespace
