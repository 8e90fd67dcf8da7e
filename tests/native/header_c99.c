/* Compiled as C99 with warnings as errors: the public header must be plain C. */
#include <stddef.h>

#include <tarvish.h>

/* The structures keep their field order and natural C layout. */
typedef char list_count_follows_items[offsetof(NativeStringList, count) == sizeof(char**) ? 1 : -1];
typedef char dictionary_count_follows_entries
    [offsetof(NativeDictionary, count) == sizeof(NativeKeyValuePair*) ? 1 : -1];
typedef char pair_is_two_pointers[sizeof(NativeKeyValuePair) == 2 * sizeof(char*) ? 1 : -1];

int TarvishHeaderVersionMajor(void) {
  return TARVISH_VERSION_MAJOR;
}
