// The start-up order every way relies on, and the ways themselves.
#pragma once

#include "app/command_line.h"

inline constexpr const char* launcher_version = "0.1.1";

// Runs the start-up steps and the way the options ask for; returns the process's exit code.
int run_launcher(const CommandLineOptions& options);
