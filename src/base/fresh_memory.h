// Room for large arrays that are about to be filled for the first time.
//
// Loading a big model writes a few hundred megabytes of freshly mapped memory, and every first
// touch of a 4 KB page costs a fault, which on virtual machines dominates the load. Asking for
// transparent huge pages on such arrays before they are written makes one fault serve 2 MB.
// The advice is only a hint: where the kernel declines it, nothing changes but the speed.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace dravik {

// The size of a transparent huge page on x86-64.
constexpr size_t kHugePage = size_t{2} << 20;

// Asks for huge pages on the whole 2 MB pages inside [data, data + bytes); ranges that hold none
// are left alone.
inline void adviseHugePages(const void* data, size_t bytes) {
  constexpr uintptr_t kHuge = kHugePage;
  if (bytes < kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Reserves room for n elements and advises huge pages on it before anything is written there
// (elements already held are moved over after the advice), so the elements written next fault in
// large pages. Call it before resize or push_back.
template <class T>
void reserveFresh(std::vector<T>& array, size_t n) {
  if (n <= array.capacity()) return;
  std::vector<T> fresh;
  fresh.reserve(n);
  adviseHugePages(fresh.data(), n * sizeof(T));
  fresh.insert(fresh.end(), std::make_move_iterator(array.begin()),
               std::make_move_iterator(array.end()));
  array.swap(fresh);
}

}  // namespace dravik
