// The most heap memory held at once while a piece of code runs, counted by this test program's own
// operator new (heap_peak.cpp): memory that grows with the input shows as a number, not as a slow test.
#pragma once

#include <cstddef>
#include <functional>

// Bytes held by new at the busiest moment of `work`, above what was held when it began.
std::size_t heap_peak_of(const std::function<void()>& work);
