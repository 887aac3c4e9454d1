// Large arrays in huge pages, whoever allocates them.
//
// Loading a big model fills a hundred megabytes or more of memory nobody has touched yet, and the
// first touch of every 4 KB page costs a fault; on virtual machines those faults are much of a
// load. Our own big arrays ask for transparent huge pages before they are written
// (fresh_memory.h), but libraries size many arrays themselves: the glTF parser's copy of a
// file's binary chunk, the strings a whole file is read into, the arrays the standard library
// grows. So the programs' `operator new` (large_allocations.cpp) gives every allocation of
// kLargeAllocation bytes or more the same advice before handing it out. The advice is a hint:
// where the kernel declines it, nothing changes but the speed.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/fresh_memory.h"

namespace dravik {

constexpr std::size_t kLargeAllocation = std::size_t{1} << 20;

// What `operator new(size)` does in the programs: malloc, huge pages advised on a large block,
// the new-handler asked while memory runs out, std::bad_alloc when it has nothing more to give.
// A program that replaces operator new for its own ends (a benchmark counting allocations)
// calls this to allocate as the programs do.
inline void* allocateForNew(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) {
      if (size >= kLargeAllocation) adviseHugePages(p, size);
      return p;
    }
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace dravik
