/*
 * Turns a parsed reply tree into the text notation of the reply table, so that a test can compare
 * a whole tree with one string. Rendering recurses through arrays and quotes the bytes of
 * statuses, errors and bulks, while integers and the two nils stay unquoted. No two kinds share a
 * notation, so a wrong kind shows up as well as a wrong value.
 */
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <tarvish/Reply.h>

namespace tarvish::testing {

// The bytes of a value between double quotes, as ReplyTable.h writes trees.
inline std::string QuotedBytes(std::string_view bytes) {
  std::string shown = "\"";
  for (const char c : bytes) {
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c >= 0x20 && c < 0x7F) {
      shown += c;
    } else {
      char hex[5];
      // The cast stops sign extension where char is signed: 0x80 would otherwise format as
      // ffffff80 and be cut to \xff by the five-byte buffer.
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      shown += hex;
    }
  }
  return shown + '"';
}

// A tree as ReplyTable.h writes it.
inline std::string Render(const Reply& reply) {
  switch (reply.Kind()) {
    case ReplyKind::Status:
      return "+" + QuotedBytes(reply.Bytes());
    case ReplyKind::Error:
      return "-" + QuotedBytes(reply.Bytes());
    case ReplyKind::Integer:
      return ":" + std::to_string(reply.Integer());
    case ReplyKind::Bulk:
      return "$" + QuotedBytes(reply.Bytes());
    case ReplyKind::Nil:
      return "$nil";
    case ReplyKind::NilArray:
      return "*nil";
    case ReplyKind::Array: {
      std::string shown = "[";
      for (const Reply& element : reply.Elements()) {
        // A size above 1 means an element already follows the bracket.
        if (shown.size() > 1) shown += ", ";
        shown += Render(element);
      }
      return shown + "]";
    }
  }
  return "?";
}

}  // namespace tarvish::testing
