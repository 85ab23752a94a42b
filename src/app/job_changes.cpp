#include "app/job_changes.h"

#include "game/installer.h"
#include "ui/page_context.h"
#include "ui/status_line.h"

bool install_running(const PageContext& context) {
  return context.installer && context.installer->state() == InstallState::Running;
}

bool any_job_running(const PageContext& context) {
  // The update engine's check and install and the HD pack download join here once the window owns them.
  return install_running(context);
}

bool react_to_job_changes(PageContext& context, JobStates& seen) {
  bool changed = false;
  if (context.installer) {
    const int now = int(context.installer->state());
    if (now != seen.install) {
      seen.install = now;
      changed = true;
      if (now == int(InstallState::Done))
        finish_install(*context.installer, context.paths, context.settings, context.install);
      else if (now == int(InstallState::Failed))
        post_status(context.installer->status_text());
    }
  }
  // The update engine: on a change to "installed", renew paths.runner_path with find_game_runner.
  // The HD pack download: on a change to done, refresh the Steam pictures.
  return changed;
}

std::vector<std::filesystem::path> list_disc_images(const PageContext& context) {
  return find_disc_images(context.paths.root);
}

void install_from_image(PageContext& context, const std::filesystem::path& image) {
  if (context.installer) context.installer->begin_install_from(image);
}
