/* The C side of the instruction counts: the same operations as instruction_driver_cpp, through
 * libtarvish.so from a C program. Runs one operation COUNT times between two
 * CALLGRIND_TOGGLE_COLLECT requests and prints how many calls it made, how many operations
 * (lines) they handled and how many heap allocations they made.
 *
 *   instruction_driver_c queued|queued-long|flush|roundtrip PORT COUNT   against instruction_sink
 *
 * queued:      NativeStringSet(h, "key", "value") queued in pipeline mode (sink: 2000)
 * queued-long: the same with a key and a value of 40 bytes each, past any short-string buffer
 * flush:       NativeFlushPipeline of 1000 queued lines and NativeFreeString of its result,
 *              counted per line (sink: 1000)
 * roundtrip:   a blocking NativeStringSet(h, "key", "value") (sink: 1)
 * listrange:   NativeListRange of the sink's array of ELEMENTS elements, freed, per element
 * hashgetall:  NativeHashGetAll of the sink's map of ELEMENTS fields, freed, per field
 *   (instruction_driver_c listrange|hashgetall PORT COUNT ELEMENTS; sink: 1 ELEMENTS FORM) */

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <valgrind/callgrind.h>

#include "CountingAllocator.h"
#include "tarvish.h"

enum { kWarmUpBatch = 2000, kFlushBatch = 1000, kMaxBatch = 10000 };

static const char kLongKey[] = "user:2026-12-20:session:0123456789abcdef";
static const char kLongValue[] = "payload:0123456789abcdefghij0123456789ab";

typedef struct Tally {
  unsigned long long calls;
  unsigned long long operations; /* what the instructions are counted per: calls or lines */
  unsigned long long allocations;
} Tally;

static void Fail(const char* what) {
  fprintf(stderr, "instruction_driver_c: %s\n", what);
  exit(1);
}

static void QueueSets(void* client, int lines, const char* key, const char* value) {
  for (int i = 0; i < lines; ++i) NativeStringSet(client, key, value);
}

static void FlushAndCheck(void* client) {
  char* replies = NativeFlushPipeline(client);
  if (replies == NULL || strncmp(replies, "+OK", 3) != 0) Fail("flush not answered +OK");
  NativeFreeString(replies);
}

/* Pipeline mode with a batch far larger than any loop, and both of the client's line buffers
 * grown by two flushes of kWarmUpBatch lines, so the measured loop reallocates nothing. */
static void PreparePipeline(void* client, int lines, const char* key, const char* value) {
  if (!NativeSetBatchSize(client, kMaxBatch) || !NativeSetPipelineMode(client, true)) {
    Fail("pipeline mode refused");
  }
  for (int round = 0; round < 2; ++round) {
    QueueSets(client, lines, key, value);
    FlushAndCheck(client);
  }
}

static Tally Queued(void* client, int count, const char* key, const char* value) {
  PreparePipeline(client, kWarmUpBatch, key, value);
  Tally tally = {(unsigned long long)count, (unsigned long long)count, 0};
  const unsigned long long before = CountedAllocations();
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < count; ++i) NativeStringSet(client, key, value);
  CALLGRIND_TOGGLE_COLLECT;
  tally.allocations = CountedAllocations() - before;
  return tally; /* DestroyClient sends QUIT; the queued lines are never sent */
}

static Tally Flush(void* client, int count) {
  PreparePipeline(client, kFlushBatch, "key", "value");
  Tally tally = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    QueueSets(client, kFlushBatch, "key", "value");
    const unsigned long long before = CountedAllocations();
    CALLGRIND_TOGGLE_COLLECT;
    NativeFreeString(NativeFlushPipeline(client));
    CALLGRIND_TOGGLE_COLLECT;
    tally.allocations += CountedAllocations() - before;
    tally.calls += 1;
    tally.operations += kFlushBatch;
  }
  return tally;
}

static Tally RoundTrip(void* client, int count) {
  for (int i = 0; i < 100; ++i) {
    if (!NativeStringSet(client, "key", "value")) Fail("SET not answered +OK");
  }
  Tally tally = {(unsigned long long)count, (unsigned long long)count, 0};
  const unsigned long long before = CountedAllocations();
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < count; ++i) NativeStringSet(client, "key", "value");
  CALLGRIND_TOGGLE_COLLECT;
  tally.allocations = CountedAllocations() - before;
  return tally;
}

/* One NativeListRange or NativeHashGetAll, checked to hold `elements` entries and freed. */
static void AggregateOnce(void* client, int elements, bool hash) {
  if (hash) {
    const NativeDictionary fields = NativeHashGetAll(client, "h");
    if (fields.count != elements) Fail("the sink's reply did not give every field");
    NativeFreeDictionary(fields);
  } else {
    const NativeStringList list = NativeListRange(client, "l", 0, -1);
    if (list.count != elements) Fail("the sink's reply did not give every element");
    NativeFreeStringList(list);
  }
}

static Tally Aggregate(void* client, int count, int elements, bool hash) {
  for (int i = 0; i < 3; ++i) AggregateOnce(client, elements, hash);
  Tally tally = {(unsigned long long)count, (unsigned long long)count * (unsigned)elements, 0};
  const unsigned long long before = CountedAllocations();
  CALLGRIND_TOGGLE_COLLECT;
  for (int i = 0; i < count; ++i) AggregateOnce(client, elements, hash);
  CALLGRIND_TOGGLE_COLLECT;
  tally.allocations = CountedAllocations() - before;
  return tally;
}

static int Number(const char* text) {
  char* end = NULL;
  const long value = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value <= 0 || value > 1000000000L) {
    Fail("COUNT and PORT must be positive numbers");
  }
  return (int)value;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    Fail(
        "usage: instruction_driver_c queued|queued-long|flush|roundtrip PORT COUNT | "
        "listrange|hashgetall PORT COUNT ELEMENTS");
  }
  const char* operation = argv[1];
  const int port = Number(argv[2]);
  const int count = Number(argv[3]);
  void* client = CreateClient("127.0.0.1", port);
  if (client == NULL) Fail("CreateClient failed");
  Tally tally;
  if (strcmp(operation, "queued") == 0) {
    tally = Queued(client, count, "key", "value");
  } else if (strcmp(operation, "queued-long") == 0) {
    tally = Queued(client, count, kLongKey, kLongValue);
  } else if (strcmp(operation, "flush") == 0) {
    tally = Flush(client, count);
  } else if (strcmp(operation, "roundtrip") == 0) {
    tally = RoundTrip(client, count);
  } else if (argc == 5 && strcmp(operation, "listrange") == 0) {
    tally = Aggregate(client, count, Number(argv[4]), false);
  } else if (argc == 5 && strcmp(operation, "hashgetall") == 0) {
    tally = Aggregate(client, count, Number(argv[4]), true);
  } else {
    Fail("unknown operation");
  }
  DestroyClient(client);
  printf("calls %llu\noperations %llu\nallocations %llu\n", tally.calls, tally.operations,
         tally.allocations);
  return 0;
}
