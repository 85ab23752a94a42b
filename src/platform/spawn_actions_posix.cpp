#include "platform/spawn_actions_posix.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>

namespace {

using CloseFrom = int (*)(posix_spawn_file_actions_t*, int);

// Looked up at run time: the portable program is built against a glibc that lacks it.
CloseFrom close_from_action() {
  static const CloseFrom found =
      reinterpret_cast<CloseFrom>(dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np"));
  return found;
}

}  // namespace

void add_close_inherited_descriptors(posix_spawn_file_actions_t* actions) {
  if (CloseFrom close_from = close_from_action()) close_from(actions, 3);
  else add_close_open_descriptors(actions);
}

void add_close_open_descriptors(posix_spawn_file_actions_t* actions) {
  // A descriptor closed again before the spawn is no failure: glibc ignores EBADF for close actions.
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own) continue;
    posix_spawn_file_actions_addclose(actions, int(fd));
  }
  closedir(folder);
}
