/* The C++ runtime linked into the portable program was built against a newer glibc than the oldest one
   the program runs on (2.31). What it takes from the newer one is defined here with 2.31's means. */
#define _GNU_SOURCE
#include <errno.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

/* glibc 2.32 added __libc_single_threaded, through which libstdc++ skips atomic operations while a
   process has one thread. Never "single threaded" here: the runtime always takes the atomic path, which
   is right on every glibc. */
char __libc_single_threaded = 0;

/* glibc 2.36 added arc4random, which std::random_device reads: the kernel's random bytes, as there. */
uint32_t arc4random(void) {
  uint32_t value;
  for (;;) {
    ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == (ssize_t)sizeof value) return value;
    if (got < 0 && errno != EINTR) abort();
  }
}

/* glibc 2.35 added _dl_find_object, through which the unwinder (libgcc_eh) finds the exception tables
   of the code a throw passes through. The same answer from dl_iterate_phdr: the loaded object whose
   segments hold the address, and its PT_GNU_EH_FRAME table. The layout is glibc's on x86_64. */
struct dl_find_object {
  unsigned long long int dlfo_flags;
  void *dlfo_map_start;
  void *dlfo_map_end;
  struct link_map *dlfo_link_map;
  void *dlfo_eh_frame;
  unsigned long long int dlfo_reserved[7];
};

struct object_search {
  uintptr_t address;
  struct dl_find_object *result;
  int found;
};

static int find_object_holding(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  struct object_search *search = data;
  uintptr_t low = UINTPTR_MAX, high = 0;
  void *eh_frame = NULL;
  int holds = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) *segment = &info->dlpi_phdr[i];
    uintptr_t start = info->dlpi_addr + segment->p_vaddr;
    if (segment->p_type == PT_GNU_EH_FRAME) eh_frame = (void *)start;
    if (segment->p_type != PT_LOAD) continue;
    uintptr_t end = start + segment->p_memsz;
    if (start < low) low = start;
    if (end > high) high = end;
    if (search->address >= start && search->address < end) holds = 1;
  }
  if (!holds) return 0;
  search->result->dlfo_flags = 0;
  search->result->dlfo_map_start = (void *)low;
  search->result->dlfo_map_end = (void *)high;
  search->result->dlfo_link_map = NULL;
  search->result->dlfo_eh_frame = eh_frame;
  search->found = 1;
  return 1;
}

int _dl_find_object(void *address, struct dl_find_object *result) {
  struct object_search search = {(uintptr_t)address, result, 0};
  dl_iterate_phdr(find_object_holding, &search);
  return search.found ? 0 : -1;
}
