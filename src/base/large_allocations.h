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
//
// Only the whole 2 MB pages inside a block can be huge; the rest of it is faulted 4 KB at a
// time. A block that starts anywhere loses about one huge page's worth to its two ragged ends,
// so blocks of kAlignedAllocation bytes or more start on a 2 MB boundary and lose only their
// tail. (Rounding the tail up as well would make up to 2 MB per block resident that nobody
// uses.)
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/fresh_memory.h"

namespace dravik {

constexpr std::size_t kLargeAllocation = std::size_t{1} << 20;
constexpr std::size_t kAlignedAllocation = std::size_t{4} << 20;

// What `operator new(size)` does in the programs: malloc (on a 2 MB boundary from
// kAlignedAllocation on), huge pages advised on a large block,
// the new-handler asked while memory runs out, std::bad_alloc when it has nothing more to give.
// A program that replaces operator new for its own ends (a benchmark counting allocations)
// calls this to allocate as the programs do.
inline void* allocateForNew(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    void* p = nullptr;
    if (size < kAlignedAllocation)
      p = std::malloc(size);
    else if (::posix_memalign(&p, kHugePage, size) != 0)
      p = nullptr;
    if (p) {
      if (size >= kLargeAllocation) adviseHugePages(p, size);
      return p;
    }
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace dravik
