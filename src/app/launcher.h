// The start-up order every way relies on, and the ways themselves.
#pragma once

#include "app/command_line.h"
#include "updates/launcher_version.h"

// Runs the start-up steps and the way the options ask for; returns the process's exit code.
int run_launcher(const CommandLineOptions& options);
