// What a new player still has to do before PLAY, in the order it must be done: the disc's files first
// (installed from the player's own disc image), then the game's program (downloaded in Updates). The
// header names the first step not done; the Game files page lists them all, each done one checked.
#pragma once

#include <string>
#include <vector>

struct SetupStep {
  std::string text;  // what to do, or what is done once it is
  bool done = false;
};

std::vector<SetupStep> setup_steps(bool installed, bool runner_found);
// The header's hint: the first step not done, in a few words; empty when all are done.
std::string next_setup_step(bool installed, bool runner_found);
