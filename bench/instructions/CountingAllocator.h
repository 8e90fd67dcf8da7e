/* Counts the heap allocations of a benchmark driver. Linking CountingAllocator.c into an
 * executable puts its malloc, calloc and realloc in front of the C library's, for the whole
 * process: the C interface's result blocks come from malloc, and the C++ runtime's operator
 * new calls malloc too, so one counter sees the allocations of both faces. */
#ifndef TARVISH_BENCH_COUNTING_ALLOCATOR_H_
#define TARVISH_BENCH_COUNTING_ALLOCATOR_H_

#ifdef __cplusplus
extern "C" {
#endif

/* The number of malloc, calloc and realloc calls so far. */
unsigned long long CountedAllocations(void);

#ifdef __cplusplus
}
#endif

#endif
