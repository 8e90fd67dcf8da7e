// The reply framing over any bytes: the framed result (state, end of the replies, start of the
// last one, the header that cannot be right, the items recorded of the last reply) never depends
// on where the reads were split, each recorded bulk body is the bytes its header counts, and the
// elements made from the items of an array are those the text rule reads in its bytes. The
// first input byte gives the number of replies expected (1 to 8) and seeds where the reads end;
// the rest is what the server sent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "ReplyFramer.h"
#include "ReplyIndex.h"
#include "ReplyRules.h"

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
Framed FrameInReads(std::string_view bytes, std::size_t replies, NextCut&& nextCut) {
  ReplyItems items;
  ReplyFramer framer(replies, &items);
  std::size_t arrived = 0;
  ReplyFramer::State state = ReplyFramer::State::kIncomplete;
  while (state == ReplyFramer::State::kIncomplete && arrived < bytes.size()) {
    arrived = nextCut(arrived);
    state = framer.Advance(bytes.substr(0, arrived));
  }
  return {state, state == ReplyFramer::State::kImpossible ? framer.FaultAt() : framer.End(),
          framer.LastReplyStart(), std::move(items)};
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
