/* wimlib_set_memory_allocator() passes the allocator on to wimlib's XML code, which the LZMS-only
   build leaves out: nothing is there to receive it. */
#include <stddef.h>

void xml_set_memory_allocator(void *(*malloc_func)(size_t), void (*free_func)(void *),
                              void *(*realloc_func)(void *, size_t)) {
  (void)malloc_func;
  (void)free_func;
  (void)realloc_func;
}
