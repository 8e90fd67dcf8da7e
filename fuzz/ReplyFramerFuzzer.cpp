// The reply framing over any bytes: the framed result (state, end of the replies, start of the
// last one, the header that cannot be right) never depends on where the reads were split. The
// first input byte gives the number of replies expected (1 to 8) and seeds where the reads end;
// the rest is what the server sent.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "ReplyFramer.h"

namespace tarvish::fuzz {
namespace {

struct Framed {
  ReplyFramer::State state;
  std::size_t end;
  std::size_t lastStart;
};

bool operator==(const Framed& a, const Framed& b) {
  return a.state == b.state && a.lastStart == b.lastStart &&
         (a.state == ReplyFramer::State::kIncomplete || a.end == b.end);
}

Framed Result(const ReplyFramer& framer, ReplyFramer::State state) {
  return {state,
          state == ReplyFramer::State::kImpossible ? framer.FaultAt() : framer.End(),
          framer.LastReplyStart()};
}

// Frames the bytes as reads that end where `nextCut` says, stopping like the client does once
// the replies are whole or impossible.
template <typename NextCut>
Framed FrameInReads(std::string_view bytes, std::size_t replies, NextCut&& nextCut) {
  ReplyFramer framer(replies);
  std::size_t arrived = 0;
  ReplyFramer::State state = ReplyFramer::State::kIncomplete;
  while (state == ReplyFramer::State::kIncomplete && arrived < bytes.size()) {
    arrived = nextCut(arrived);
    state = framer.Advance(bytes.substr(0, arrived));
  }
  return Result(framer, state);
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
  }
  return 0;
}
