#include "CountingAllocator.h"

#include <stddef.h>

/* The C library's own entry points, which the wrappers below forward to; free stays the C
 * library's, since every block still comes from its heap. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);

static unsigned long long allocations;

static void Count(void) {
  __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED);
}

unsigned long long CountedAllocations(void) {
  return __atomic_load_n(&allocations, __ATOMIC_RELAXED);
}

void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  Count();
  return __libc_realloc(block, size);
}
