/*
 * Polls the installer, updater and mod downloads and turns their state changes into follow-up work
 * on the calling thread. The query functions only read the jobs, while react_to_job_changes()
 * compares them with the caller's JobStates and updates it. That record must therefore persist
 * between calls. Jobs missing from the context are treated as not running.
 */
#include "app/job_changes.h"

#include "game/game_files_page.h"
#include "game/installer.h"
#include "mods/mod_download.h"
#include "mods/mods_pages.h"
#include "platform/files.h"
#include "steam/steam_session.h"
#include "ui/page_context.h"
#include "ui/status_line.h"
#include "updates/updater.h"
#include "updates/updates_page.h"

bool install_running(const PageContext& context) {
  return context.installer && context.installer->state() == InstallState::Running;
}

// Wider than running_transfer(): an update check counts here, although it has no transfer to show.
bool any_job_running(const PageContext& context) {
  const UpdateState update = context.updater ? context.updater->state() : UpdateState::Idle;
  auto downloading = [](const ModDownload* job) { return job && job->state.load() == mod_running; };
  return install_running(context) || update == UpdateState::Checking || update == UpdateState::Downloading ||
         downloading(context.hd_pack) || downloading(context.hook);
}

// The order of the tests decides which job is shown when several run: with an update and an
// install both under way, the update wins.
std::optional<TransferView> running_transfer(const PageContext& context) {
  if (context.updater && context.updater->state() == UpdateState::Downloading)
    return update_transfer_view(*context.updater);
  if (install_running(context)) return install_transfer_view(*context.installer);
  for (const ModDownload* job : {context.hd_pack, context.hook})
    if (job && job->state.load() == mod_running) return mod_transfer_view(*job);
  return std::nullopt;
}

namespace {

// True once for each new state: records it as seen.
bool state_changed(int now, int& seen) {
  if (now == seen) return false;
  seen = now;
  return true;
}

}  // namespace

// Work is done on the change, not on the state, so a job resting in Done is not finished again on
// the next call. A state that came and went between two calls is not seen, which is why installs
// also carry a count.
bool react_to_job_changes(PageContext& context, JobStates& seen) {
  bool changed = false;
  if (context.installer) {
    // The count before the state: the worker stores its final state first, so a raised count always
    // comes with Done or Failed.
    const bool finished = state_changed(context.installer->finished_count(), seen.installs_finished);
    // `|=` doesn't short-circuit, so the state is recorded on each call, and seen.install is
    // current for the tests below. If one install fails and a retry fails before the next call,
    // the state looks unchanged, but the count has risen and the failure is posted again.
    changed |= state_changed(int(context.installer->state()), seen.install);
    if (finished) {
      changed = true;
      if (seen.install == int(InstallState::Done))
        finish_install(*context.installer, context.paths, context.settings, context.install);
      else if (seen.install == int(InstallState::Failed))
        post_failure(context.installer->status_text());
    }
  }
  if (context.updater && state_changed(int(context.updater->state()), seen.update)) {
    changed = true;
    // An update may have brought the game's program.
    if (seen.update == int(UpdateState::Installed))
      context.paths.runner_path = find_game_runner(context.paths.root, exe_folder());
  }
  if (context.hd_pack && state_changed(context.hd_pack->state.load(), seen.hd_pack)) {
    changed = true;
    // The Steam pictures are drawn from the HD textures.
    if (seen.hd_pack == mod_done && context.steam) refresh_steam_pictures(*context.steam);
  }
  return changed;
}

std::vector<std::filesystem::path> list_disc_images(const PageContext& context) {
  return find_disc_images(context.paths.root);
}

// Does nothing without an installer. The result of begin_install_from() is not passed on, so a
// caller can't tell from here whether the install started.
void install_from_image(PageContext& context, const std::filesystem::path& image) {
  if (context.installer) context.installer->begin_install_from(image);
}
