// The file actions every child the launcher spawns gets: nothing but its standard streams is inherited.
#pragma once

#include <spawn.h>

// Adds to ACTIONS the closing of every descriptor from 3 up in the child. glibc 2.34 and newer do it in
// one action; older ones (the portable program runs on 2.31) get one close per descriptor open now.
void add_close_inherited_descriptors(posix_spawn_file_actions_t* actions);
// The older glibc's form: one close action for each descriptor from 3 up that is open now.
void add_close_open_descriptors(posix_spawn_file_actions_t* actions);
