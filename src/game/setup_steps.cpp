/*
 * Builds the setup checklist and the short hint purely from the two flags passed in, keeping no
 * state between calls.
 */
#include "game/setup_steps.h"

std::vector<SetupStep> setup_steps(bool installed, bool runner_found) {
  return {
      {installed ? "The disc's files are installed." : "Install the disc's files from your disc image (below).",
       installed},
      {runner_found ? "The game's program is downloaded." : "Download the game's program in Updates.", runner_found},
  };
}

std::string next_setup_step(bool installed, bool runner_found) {
  // Checked before the runner: with both flags false the hint names the files.
  if (!installed) return "Install the game files first";
  if (!runner_found) return "Download the game in Updates";
  return {};
}
