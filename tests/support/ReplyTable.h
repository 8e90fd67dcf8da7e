/* One table of replies, each as the server sends it and as its tree must read, shared by the
 * tests of the reply tree in C++ and in C (this header and its table are plain C). */
#ifndef TARVISH_TESTS_REPLY_TABLE_H_
#define TARVISH_TESTS_REPLY_TABLE_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A tree as text: +"status", -"error", :integer, $"bulk", $nil, *nil, [element, ...]; inside
 * the quotes printable ASCII as it is, \" and \\, and every other byte as \r, \n or \xhh. */
typedef struct ReplyCase {
  const char* name;
  const char* wire; /* the reply's bytes (NUL may be among them) */
  size_t wireLength;
  const char* tree; /* NULL: no RESP value, a protocol error */
} ReplyCase;

extern const ReplyCase kReplyCases[];
extern const size_t kReplyCaseCount;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVISH_TESTS_REPLY_TABLE_H_ */
