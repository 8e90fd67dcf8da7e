/*
 * Holds the cases that tie the wire bytes of a reply to the text its tree must render as, or to
 * NULL where parsing must fail. Plain C data with external linkage lets C and C++ tests walk the
 * same rows, using the count at the end as the bound.
 */
#include "ReplyTable.h"

/* Fills two neighbouring fields, wire and wireLength, from one string literal: "+OK\r\n" gives a
   length of 5, without the closing NUL. It needs a literal or an array, since sizeof on a pointer
   would give the pointer's size. strlen would not do, because BulkOfAnyBytes has a NUL inside. */
#define WIRE(bytes) bytes, sizeof(bytes) - 1

/* A length in a header counts payload bytes only, so it must be changed along with the payload:
   the $6 bulk holds a, CR, LF, NUL, 0xff and b. That literal is split before the b because a hex
   escape would otherwise take b as a further digit. */
const ReplyCase kReplyCases[] = {
    {"Status", WIRE("+OK\r\n"), "+\"OK\""},
    {"StatusWithLoneLineFeed", WIRE("+a\nb\r\n"), "+\"a\\nb\""},
    {"EmptyStatus", WIRE("+\r\n"), "+\"\""},
    {"Error", WIRE("-WRONGTYPE Operation against a key holding the wrong kind of value\r\n"),
     "-\"WRONGTYPE Operation against a key holding the wrong kind of value\""},
    {"Integer", WIRE(":-12\r\n"), ":-12"},
    {"IntegerZero", WIRE(":0\r\n"), ":0"},
    {"IntegerHighest", WIRE(":9223372036854775807\r\n"), ":9223372036854775807"},
    {"IntegerLowest", WIRE(":-9223372036854775808\r\n"), ":-9223372036854775808"},
    {"IntegerOnePastHighest", WIRE(":9223372036854775808\r\n"), NULL},
    {"IntegerOnePastLowest", WIRE(":-9223372036854775809\r\n"), NULL},
    {"IntegerWithPlus", WIRE(":+1\r\n"), NULL},
    {"IntegerEmpty", WIRE(":\r\n"), NULL},
    {"IntegerWithBlank", WIRE(": 1\r\n"), NULL},
    {"Bulk", WIRE("$5\r\nhello\r\n"), "$\"hello\""},
    {"BulkEmpty", WIRE("$0\r\n\r\n"), "$\"\""},
    {"BulkOfAnyBytes",
     WIRE("$6\r\na\r\n\0\xff"
          "b\r\n"),
     "$\"a\\r\\n\\x00\\xffb\""},
    {"BulkLookingLikeReplies", WIRE("$12\r\n+x\r\n$1\r\nyz\r\n\r\n"),
     "$\"+x\\r\\n$1\\r\\nyz\\r\\n\""},
    {"Nil", WIRE("$-1\r\n"), "$nil"},
    {"NilArray", WIRE("*-1\r\n"), "*nil"},
    {"EmptyArray", WIRE("*0\r\n"), "[]"},
    {"ArrayOfEveryKind", WIRE("*7\r\n+a\r\n-ERR x\r\n:5\r\n$2\r\nbc\r\n$-1\r\n*-1\r\n*0\r\n"),
     "[+\"a\", -\"ERR x\", :5, $\"bc\", $nil, *nil, []]"},
    {"NestedArrays", WIRE("*3\r\n*2\r\n*1\r\n:1\r\n$1\r\nx\r\n*0\r\n*1\r\n*1\r\n*1\r\n+deep\r\n"),
     "[[[:1], $\"x\"], [], [[[+\"deep\"]]]]"},
    {"NilElements", WIRE("*3\r\n$-1\r\n$1\r\na\r\n$-1\r\n"), "[$nil, $\"a\", $nil]"},
    {"IntegersAtTheEdgesInAnArray", WIRE("*2\r\n:9223372036854775807\r\n:-9223372036854775808\r\n"),
     "[:9223372036854775807, :-9223372036854775808]"},
    {"IntegerOnePastInAnArray", WIRE("*2\r\n:1\r\n:9223372036854775808\r\n"), NULL},
    /* Long enough that the framer takes its items many at a time. */
    {"LongArrayOfMixedElements",
     WIRE("*9\r\n+first line of some length, to leave room\r\n:42\r\n-ERR in the middle\r\n"
          "$3\r\nabc\r\n$1\r\nd\r\n+e\r\n$0\r\n\r\n*2\r\n+in\r\n$2\r\nin\r\n"
          "+last line of some length, to leave room\r\n"),
     "[+\"first line of some length, to leave room\", :42, -\"ERR in the middle\", $\"abc\", "
     "$\"d\", +\"e\", $\"\", [+\"in\", $\"in\"], +\"last line of some length, to leave room\"]"},
    {"UnknownMark", WIRE("?what\r\n"), NULL},
    {"UnknownMarkInAnArray", WIRE("*2\r\n+ok\r\n~1\r\n"), NULL},
    {"EmptyLineInAnArray", WIRE("*1\r\n\r\n"), NULL},
};

/* Computed here, where the array's size is known; includers see only an array of unknown size, on
   which sizeof does not compile. */
const size_t kReplyCaseCount = sizeof(kReplyCases) / sizeof(kReplyCases[0]);
