#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/FieldMap.h>
#include <tarvish/TarvishClient.h>

#include "ReplyIndex.h"

namespace tarvish {

// The fixed rules by which the typed operations turn one response text into a result. Each
// looks at the first character of the text; the empty text matches none of them. No rule
// throws on any input other than by running out of memory, and every result is a new value
// that belongs to the caller.

// '+' first: the rest less every CR and LF at its end (CRs, LFs inside and blanks at the end
// stay). A bulk string ('$' and a length): its body, read as ForEachReplyPiece reads it. The nil
// bulk string "$-1", and anything else: the empty text.
std::string ValueReply(std::string_view response);

// The rule of the Try operations, which tell an absent value from an empty one: the value of a
// '+' reply or a bulk string, read as ValueReply reads them; nullopt for the nil replies "$-1"
// and "*-1". Throws ServerReplyError, carrying the text after the '-', for an error reply, and
// UnexpectedReplyError for any other reply (an integer, an array, a line without a known mark).
std::optional<std::string> OptionalValueReply(std::string_view response);

// The rule of the session's set-up (the login, SELECT, CLIENT SETNAME): returns when the text
// begins with "+OK"; throws ServerReplyError, carrying the text after the '-', for an error
// reply, and UnexpectedReplyError for any other reply.
void RequireOkReply(std::string_view response);

// The start of a reply's first line (up to 40 bytes), printable ASCII as it is and every other
// byte as '?', so that a message quoting it stays one line.
std::string ShownLineStart(std::string_view line);

// An error reply ('-' first) raises ServerReplyError carrying the text of its first line after
// the mark, less the CR and LF at its end; any other text returns. What the Try rule does with
// an error reply, and every typed operation while the client's error replies raise.
void RaiseIfErrorReply(std::string_view response);

// ':' first: the rest less every CR and LF at its end, read as a whole by ParseInt32 (white
// space around, one sign, ASCII digits, trailing NULs, 32-bit range); otherwise, or when it does
// not read, `neutral`.
std::int32_t IntegerReply(std::string_view response, std::int32_t neutral) noexcept;

// True when the text begins with "+OK" (case-sensitive; anything may follow). Inline, as the
// next rule: they are a comparison or two, asked by many operations.
inline bool StatusReply(std::string_view response) noexcept {
  return response.starts_with("+OK");
}

// True when the text begins with ":1" (so ":10" passes too).
inline bool FlagReply(std::string_view response) noexcept {
  return response.starts_with(":1");
}

// '+' first: the rest trimmed of Unicode White_Space at both ends, then cut at every LF (empty
// pieces kept, a CR before an LF stays in its piece); the empty list when nothing remains. '*'
// first: the elements that ArrayReply gives. Otherwise the empty list. The response must be
// valid UTF-8, as every response text is.
std::vector<std::string> KeyListReply(std::string_view response);

// '*' first: the elements of the pieces after the header line (whose count is not read), as
// ForEachArrayReplyPiece describes them: a bulk string's body, an empty element for a nil, a
// '+' line less its mark; ':' and '-' elements and nested headers are passed over (so nested
// arrays are flattened). Otherwise, the empty list.
std::vector<std::string> ArrayReply(std::string_view response);

// The elements that ArrayReply gives, paired from the start: element 2i names a field whose
// value is element 2i+1; a repeated name replaces the earlier value in place, an element
// without a partner is dropped. The map of a HGETALL reply.
FieldMap FieldMapReply(std::string_view response);

// ---- The same rules over a reply that the framer walked ----

// The reply to a typed operation's own line: its text, and the items the framer recorded for it
// with the bytes they point into (index null: the line was only queued, and the rules read the
// placeholder text as above). Bulk strings and arrays are read from the items: a body is
// exactly the bytes its header counts, CR LF inside included, and each value is decoded on its
// own when the bytes were not all valid UTF-8. Every other reply is read from the text by the
// rules above.
struct OwnReply {
  std::string_view text;
  const ReplyIndex* index;
  std::string_view bytes;
  // The body of a bulk reply received apart from the text (decoded already), which the value
  // rules take as their result; null when there is none.
  std::string* body = nullptr;
};

std::string ValueReply(const OwnReply& reply);
std::optional<std::string> OptionalValueReply(const OwnReply& reply);
std::vector<std::string> KeyListReply(const OwnReply& reply);
std::vector<std::string> ArrayReply(const OwnReply& reply);
// The elements ArrayReply(reply) gives, handed to sink as views (Count() first).
void ArrayReplyInto(const OwnReply& reply, ElementSink& sink);
FieldMap FieldMapReply(const OwnReply& reply);

}  // namespace tarvish
