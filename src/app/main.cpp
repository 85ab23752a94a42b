// The launcher's entry: reads the command line, finds the game, tidies its folder and takes one way.
#include "app/command_line.h"
#include "app/interrupt_watch.h"
#include "app/launcher.h"
#include "app/startup.h"
#include "platform/processes.h"

#include <cstdio>

int main(int argc, char** argv) {
  keep_library_search_in_system_folder();
  use_parent_terminal();
  const CommandLineOptions options = read_command_line(argc, argv);
  if (options.help) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (options.version) {
    std::puts(launcher_version);
    return 0;
  }
  return run_launcher(options);
}
