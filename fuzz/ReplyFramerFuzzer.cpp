// The reply framing over any bytes: the framed result (state, end of the replies, start of the
// last one, the header that cannot be right, the items recorded of the last reply) never depends
// on where the reads were split, each recorded bulk body is the bytes its header counts, and the
// elements made from the items of an array are those the text rule reads in its bytes. Framed
// recording whole trees, the same bytes frame the same way, and the trees built from those
// items are the replies that an independent reading of RESP finds (or, for bytes that are no
// RESP value, both find none). The first input byte gives the number of replies expected (1 to 8)
// and seeds where the reads end; the rest is what the server sent.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "ReplyFramer.h"
#include "ReplyIndex.h"
#include "ReplyRules.h"
#include "ReplyTree.h"

#include <tarvish/Errors.h>
#include <tarvish/Reply.h>

namespace tarvish::fuzz {
namespace {

struct Framed {
  ReplyFramer::State state;
  std::size_t end;
  std::size_t lastStart;
  ReplyItems items;
};

bool SameItems(const ReplyItems& a, const ReplyItems& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].begin != b[i].begin || a[i].length != b[i].length || a[i].kind != b[i].kind) {
      return false;
    }
  }
  return true;
}

bool operator==(const Framed& a, const Framed& b) {
  return a.state == b.state && a.lastStart == b.lastStart &&
         (a.state == ReplyFramer::State::kIncomplete ||
          (a.end == b.end &&
           (a.state != ReplyFramer::State::kComplete || SameItems(a.items, b.items))));
}

// Frames the bytes as reads that end where `nextCut` says, stopping like the client does once
// the replies are whole or impossible.
template <typename NextCut>
Framed FrameInReads(std::string_view bytes, std::size_t replies, NextCut&& nextCut,
                    ReplyFramer::Recording recording = ReplyFramer::Recording::kLastReplyElements) {
  ReplyItems items;
  ReplyFramer framer(replies, &items, recording);
  std::size_t arrived = 0;
  ReplyFramer::State state = ReplyFramer::State::kIncomplete;
  while (state == ReplyFramer::State::kIncomplete && arrived < bytes.size()) {
    arrived = nextCut(arrived);
    state = framer.Advance(bytes.substr(0, arrived));
  }
  return {state, state == ReplyFramer::State::kImpossible ? framer.FaultAt() : framer.End(),
          framer.LastReplyStart(), std::move(items)};
}

// A reply as one text: its kind's mark, then its bytes with their length, its value or its
// elements in brackets.
std::string Shown(const Reply& reply) {
  switch (reply.Kind()) {
    case ReplyKind::Status:
    case ReplyKind::Error:
    case ReplyKind::Bulk: {
      const char mark = reply.Kind() == ReplyKind::Status  ? '+'
                        : reply.Kind() == ReplyKind::Error ? '-'
                                                           : '$';
      return mark + std::to_string(reply.Bytes().size()) + ":" + std::string(reply.Bytes());
    }
    case ReplyKind::Integer:
      return ":" + std::to_string(reply.Integer());
    case ReplyKind::Nil:
      return "$nil";
    case ReplyKind::NilArray:
      return "*nil";
    case ReplyKind::Array: {
      std::string shown = "[";
      for (const Reply& element : reply.Elements()) shown += Shown(element) + ",";
      return shown + "]";
    }
  }
  return "?";
}

// RESP read the plain way, one reply at a time by recursion, shown as Shown shows a tree;
// nullopt for bytes that are no RESP value. Kept apart from the client's code on purpose.
class PlainReading {
 public:
  explicit PlainReading(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::string> Next() {
    const std::size_t crlf = bytes_.find("\r\n", at_);
    if (crlf == std::string_view::npos || crlf == at_) return std::nullopt;
    const char mark = bytes_[at_];
    const std::string_view text = bytes_.substr(at_ + 1, crlf - at_ - 1);
    at_ = crlf + 2;
    if (mark == '+' || mark == '-') {
      return mark + std::to_string(text.size()) + ":" + std::string(text);
    }
    if (mark == ':') {
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
      return ":" + std::to_string(value);
    }
    if (mark != '$' && mark != '*') return std::nullopt;
    if (text == "-1") return mark == '$' ? "$nil" : "*nil";
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || text.front() == '-' || error != std::errc() ||
        end != text.data() + text.size()) {
      return std::nullopt;
    }
    if (mark == '$') {
      const std::size_t left = bytes_.size() - at_;
      if (count > left || left - count < 2 || bytes_.substr(at_ + count, 2) != "\r\n") {
        return std::nullopt;
      }
      const std::string body(bytes_.substr(at_, count));
      at_ += count + 2;
      return "$" + std::to_string(count) + ":" + body;
    }
    std::string shown = "[";
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<std::string> element = Next();
      if (!element) return std::nullopt;
      shown += *element + ",";
    }
    return shown + "]";
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The trees of the framed replies, shown; nullopt when one of them is no RESP value.
std::optional<std::vector<std::string>> TreesShown(const Framed& framed, std::string_view bytes,
                                                   std::size_t replies) {
  try {
    std::vector<std::string> shown;
    for (const Reply& tree :
         ReplyTreeBuilder::Build(framed.items, std::string(bytes.substr(0, framed.end)), replies)) {
      shown.push_back(Shown(tree));
    }
    return shown;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish;
  using namespace tarvish::fuzz;
  if (size == 0 || size > 4096) return 0;
  const std::size_t replies = 1 + data[0] % 8;
  std::uint32_t seed = data[0];
  const std::string_view bytes = AsText(data + 1, size - 1);

  const Framed whole = FrameInReads(bytes, replies, [&](std::size_t) { return bytes.size(); });
  const Framed dripped = FrameInReads(bytes, replies, [](std::size_t at) { return at + 1; });
  const Framed random = FrameInReads(bytes, replies, [&](std::size_t at) {
    seed = seed * 1103515245u + 12345u;
    return std::min(bytes.size(), at + 1 + (seed >> 16) % 64);
  });
  Require(whole == dripped, "framing one byte per read gives the result of one read");
  Require(whole == random, "framing in random reads gives the result of one read");

  // Recording whole trees frames the bytes the same way, whatever the reads.
  const auto trees = ReplyFramer::Recording::kWholeTrees;
  const Framed treeWhole = FrameInReads(
      bytes, replies, [&](std::size_t) { return bytes.size(); }, trees);
  const Framed treeDripped = FrameInReads(
      bytes, replies, [](std::size_t at) { return at + 1; }, trees);
  Require(treeWhole.state == whole.state && treeWhole.lastStart == whole.lastStart &&
              (whole.state == ReplyFramer::State::kIncomplete || treeWhole.end == whole.end),
          "recording whole trees frames the bytes as recording elements does");
  Require(treeWhole == treeDripped, "whole trees framed one byte per read are those of one read");
  if (whole.state == ReplyFramer::State::kComplete) {
    const std::optional<std::vector<std::string>> built = TreesShown(treeWhole, bytes, replies);
    PlainReading plain(bytes.substr(0, whole.end));
    std::optional<std::vector<std::string>> read(std::in_place);
    for (std::size_t i = 0; i < replies && read; ++i) {
      if (std::optional<std::string> next = plain.Next()) {
        read->push_back(std::move(*next));
      } else {
        read.reset();
      }
    }
    Require(built == read, "the trees are the replies an independent reading finds");
  }

  if (whole.state == ReplyFramer::State::kComplete) {
    Require(whole.end <= bytes.size(), "the replies end within the bytes");
    Require(whole.lastStart < whole.end, "the last reply begins before the end");
    // Any shorter prefix that ends before the replies is incomplete.
    ReplyFramer framer(replies);
    Require(framer.Advance(bytes.substr(0, whole.end - 1)) != ReplyFramer::State::kComplete,
            "no prefix shorter than the replies is complete");
    // The items of the last reply: its first item begins it, every item lies within it, and a
    // bulk body is the bytes its header counts, followed by CR LF.
    Require(!whole.items.empty(), "the last reply has its first item");
    for (const ReplyItem& item : whole.items) {
      // An array header's item holds its count instead of a length.
      const std::size_t length = item.kind == ReplyItem::Kind::kArray ? 0 : item.length;
      Require(item.begin >= whole.lastStart && item.begin + length <= whole.end,
              "an item lies within the last reply");
      if (item.kind == ReplyItem::Kind::kBulk) {
        const std::string_view header = bytes.substr(0, item.begin - 2);
        const std::size_t dollar = header.rfind('$');
        Require(dollar != std::string_view::npos, "a bulk body follows a '$' header");
        const std::string digits(header.substr(dollar + 1));
        Require(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos &&
                    std::stoull(digits) == item.length,
                "a bulk body is as long as its header says");
        Require(bytes.substr(item.begin + item.length, 2) == "\r\n",
                "a bulk body is followed by CR LF");
      }
    }
    // The elements made from the items of an array are those the text rule reads in its bytes.
    if (whole.items.front().kind == ReplyItem::Kind::kArray) {
      ReplyIndex index;
      for (const ReplyItem& item : whole.items) index.items.push_back(item);
      const std::string_view exchange = bytes.substr(0, whole.end);
      const std::string_view last = exchange.substr(whole.lastStart);
      Require(ArrayReply(OwnReply{last, &index, exchange}) == ArrayReply(last),
              "the elements made from the items are those of the array's bytes");
    }
  }
  return 0;
}
