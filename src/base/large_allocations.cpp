// The programs' operator new: allocateForNew, which advises huge pages on large allocations
// (large_allocations.h says why). Every program links this file by name; under the sanitizers
// their own allocator stays in charge and the file adds nothing.
//
// The other forms of `new` (arrays, nothrow) come to this one; `delete` stays the library's,
// which hands the memory to free().
#include "base/large_allocations.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRAVIK_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define DRAVIK_SANITIZED_ALLOCATOR 1
#endif
#endif

#ifndef DRAVIK_SANITIZED_ALLOCATOR
void* operator new(std::size_t size) { return dravik::allocateForNew(size); }
#endif
