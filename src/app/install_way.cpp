#include "app/install_way.h"

#include "app/interrupt_watch.h"
#include "game/game_paths.h"
#include "game/installer.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "ui/status_line.h"

#include <cstdio>
#include <ctime>

namespace {

void show_progress(const Installer& installer) {
  std::fprintf(stderr, "\r%s %3.0f %% (%s)", installer.status_text().c_str(), installer.progress_fraction() * 100.0,
               installer.progress_text().c_str());
  std::fflush(stderr);
}

}  // namespace

int run_install_way(const std::filesystem::path& image, const GamePaths& paths, SettingsStore& settings,
                    InstallStatus& install) {
  InterruptWatch interrupts;  // before the worker starts, so it inherits the blocked signal
  Installer installer(paths);
  // The worker may be finished already, so whether it started is the call's answer, not the state.
  if (!installer.begin_install_from(image)) {
    std::puts(status_line().text.c_str());
    return 1;
  }

  // A short wait so the way ends soon after the worker does; the progress line is redrawn ten times a second.
  const bool terminal = stderr_is_terminal();
  for (int turn = 0; installer.state() == InstallState::Running; ++turn) {
    if (terminal && turn % 10 == 0) show_progress(installer);
    if (interrupts.wait(10)) installer.cancel();
  }
  if (terminal) {
    show_progress(installer);
    std::fputc('\n', stderr);
  }

  // An install the game cannot use as recorded (game.iso not written) is not a success either.
  const bool done = installer.state() == InstallState::Done && finish_install(installer, paths, settings, install);
  if (installer.state() != InstallState::Done) post_failure(installer.status_text());
  std::puts(status_line().text.c_str());
  return done ? 0 : 1;
}
