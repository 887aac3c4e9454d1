// Heap allocations made by this benchmark program so far (the global operator new is replaced
// in bench_animate.cpp to count them).
#pragma once

namespace dravik::bench {
long long allocationCount();
}  // namespace dravik::bench
