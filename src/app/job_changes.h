// The long jobs the main loop watches from the window's thread: each job's state is compared with the
// one seen in the previous frame, so each change is handled once. Also the installer's calls the
// "Game found" prompt makes.
#pragma once

#include "ui/transfer_progress.h"

#include <filesystem>
#include <optional>
#include <vector>

struct PageContext;

// The states seen in the previous frame; all start at 0.
struct JobStates {
  int install = 0;
  int installs_finished = 0;  // the installer's finished_count(), so a repeated Done or Failed is seen
  int update = 0;
  int hd_pack = 0;
};

// True while the installer copies files.
bool install_running(const PageContext& context);
// True while any job runs whose progress the window shows (the frame then keeps redrawing).
bool any_job_running(const PageContext& context);
// The download or install that runs now, as the header shows it (the first of the update, the disc
// install, the HD pack and the hook); none while nothing runs.
std::optional<TransferView> running_transfer(const PageContext& context);
// Acts on every state that changed since `seen` and records the new ones; true when one changed.
bool react_to_job_changes(PageContext& context, JobStates& seen);

// The disc images in the games folder, in the installer's order.
std::vector<std::filesystem::path> list_disc_images(const PageContext& context);
// Starts installing from the image (its outcome reaches the status line).
void install_from_image(PageContext& context, const std::filesystem::path& image);
