/*
 * Replaces the program's global new and delete so that held follows the bytes requested and not
 * yet released, headers left out, and peak the highest level held has reached.
 */
#include "heap_peak.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

// Each block carries its size in a header of 16 bytes, which keeps the block's alignment.
constexpr std::size_t header = 16;

void* take(std::size_t size) {
  void* block = std::malloc(size + header);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = held.fetch_add(size) + size;
  // A failed exchange reloads seen, so the loop ends once this thread's value is stored or another
  // has stored one as high.
  for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return static_cast<char*>(block) + header;
}

void give(void* pointer) noexcept {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - header;
  held.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return take(size); }
void* operator new[](std::size_t size) { return take(size); }
void operator delete(void* pointer) noexcept { give(pointer); }
void operator delete[](void* pointer) noexcept { give(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { give(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { give(pointer); }

// Peak restarts at the current level: 100 bytes held before and 350 at the busiest give 250.
std::size_t heap_peak_of(const std::function<void()>& work) {
  const std::size_t before = held.load();
  peak.store(before);
  work();
  return peak.load() - before;
}
