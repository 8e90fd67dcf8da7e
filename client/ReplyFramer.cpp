#include "ReplyFramer.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CrLf.h"

namespace tarvish {
namespace {

constexpr std::uint64_t kCountCap = std::uint64_t{1} << 40;

}  // namespace

HeaderCount ReadHeaderCount(std::string_view text) noexcept {
  HeaderCount count;
  if (text.size() == 2 && text[0] == '-' && text[1] == '1') {
    count.valid = true;
    count.nil = true;
    return count;
  }
  if (text.empty()) return count;
  for (const char c : text) {
    if (c < '0' || c > '9') return count;
    count.value = std::min(kCountCap, count.value * 10 + static_cast<std::uint64_t>(c - '0'));
  }
  count.valid = true;
  return count;
}

namespace {

bool IsAggregateMark(char mark) noexcept {
  return mark == '$' || mark == '*';
}

}  // namespace

#if defined(__SSE2__)
void ReplyFramer::SkipSimpleLines(std::string_view bytes) noexcept {
  const char* const data = bytes.data();
  const auto load = [data](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  };
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  // '$' (0x24) and '*' (0x2A) are the bytes b with (b | 0x0E) == 0x2E; so are blank, '"', '&',
  // '(', ',' and '.', which no reply begins with in practice. A line that begins with any of
  // them is left to the line-by-line walk, which reads its mark exactly.
  const __m128i markBits = _mm_set1_epi8(0x0E);
  const __m128i mark = _mm_set1_epi8(0x2E);
  const __m128i zero = _mm_setzero_si128();
  // Lanes of the pairs of the 16 bytes at `at`: a CR LF pair begins there. The lines after
  // them begin two bytes on, so a block must be followed by two more bytes.
  const auto pairsAt = [&](std::size_t at) {
    return _mm_and_si128(_mm_cmpeq_epi8(load(at), cr), _mm_cmpeq_epi8(load(at + 1), lf));
  };
  const auto mayBeAggregateAt = [&](std::size_t at) {
    return _mm_cmpeq_epi8(_mm_or_si128(load(at), markBits), mark);
  };
  // The pairs of the 64 bytes at `at` (bit i: a pair begins at at + i), and those of them
  // after which an aggregate may begin.
  const auto maskOf = [](const __m128i(&quarters)[4]) {
    std::uint64_t mask = 0;
    for (int quarter = 3; quarter >= 0; --quarter) {
      mask = (mask << 16) | static_cast<std::uint32_t>(_mm_movemask_epi8(quarters[quarter]));
    }
    return mask;
  };
  std::size_t at = std::max(scan_, pos_);
  std::uint64_t left = topLeft_;
  std::size_t pos = pos_;
  // Sixty-four bytes a step: a batch of "+OK" replies has twelve or thirteen lines in each.
  while (left > 1 && bytes.size() - at >= 66) {
    // Whole blocks while they cannot hold the last reply (a block holds at most 32 pairs), with
    // per-lane counts of pairs in 8 bits each (up to four a block), added up before they could
    // overflow.
    const std::size_t blocks = std::min<std::size_t>(
        {(bytes.size() - at - 2) / 64, static_cast<std::size_t>((left - 1) / 32), 63});
    __m128i counts = zero;
    std::size_t block = 0;
    for (; block < blocks; ++block, at += 64) {
      const __m128i pairs[4] = {pairsAt(at), pairsAt(at + 16), pairsAt(at + 32), pairsAt(at + 48)};
      const __m128i intoAggregate =
          _mm_or_si128(_mm_or_si128(_mm_and_si128(pairs[0], mayBeAggregateAt(at + 2)),
                                    _mm_and_si128(pairs[1], mayBeAggregateAt(at + 18))),
                       _mm_or_si128(_mm_and_si128(pairs[2], mayBeAggregateAt(at + 34)),
                                    _mm_and_si128(pairs[3], mayBeAggregateAt(at + 50))));
      if (_mm_movemask_epi8(intoAggregate) != 0) break;
      // A pair's lane is -1.
      counts = _mm_sub_epi8(
          counts, _mm_add_epi8(_mm_add_epi8(pairs[0], pairs[1]), _mm_add_epi8(pairs[2], pairs[3])));
      if (const std::uint64_t mask = maskOf(pairs); mask != 0) {
        pos = at + static_cast<std::size_t>(63 - std::countl_zero(mask)) + 2;
      }
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    left -= static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums) +
                                       _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    if (block == blocks && blocks > 0) continue;

    // A block that holds an aggregate or the last replies: its pairs one by one, up to the one
    // after which an aggregate may begin, leaving at least one reply to the walk.
    const __m128i pairs[4] = {pairsAt(at), pairsAt(at + 16), pairsAt(at + 32), pairsAt(at + 48)};
    const __m128i marks[4] = {_mm_and_si128(pairs[0], mayBeAggregateAt(at + 2)),
                              _mm_and_si128(pairs[1], mayBeAggregateAt(at + 18)),
                              _mm_and_si128(pairs[2], mayBeAggregateAt(at + 34)),
                              _mm_and_si128(pairs[3], mayBeAggregateAt(at + 50))};
    std::uint64_t take = maskOf(pairs);
    const std::uint64_t stops = maskOf(marks);
    bool stopped = false;
    while (take != 0 && left > 1) {
      const int bit = std::countr_zero(take);
      take &= take - 1;
      --left;
      pos = at + static_cast<std::size_t>(bit) + 2;
      if (((stops >> bit) & 1U) != 0) {
        stopped = true;
        break;
      }
    }
    if (stopped || left == 1) {
      at = pos;  // pairs after pos_ in this block are still to come
      break;
    }
    at += 64;
  }
  pos_ = pos;
  topLeft_ = left;
  scan_ = at;  // no pair begins between pos_ and here
}
#else
void ReplyFramer::SkipSimpleLines(std::string_view) noexcept {}
#endif

ReplyFramer::State ReplyFramer::Impossible(Fault fault, std::size_t at) noexcept {
  fault_ = fault;
  faultAt_ = at;
  return State::kImpossible;
}

void ReplyFramer::Record(ReplyItem::Kind kind, std::size_t begin, std::size_t end) {
  items_->push_back(
      {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin), kind});
}

ReplyFramer::State ReplyFramer::Advance(std::string_view bytes) {
  if (fault_ != Fault::kNone) return State::kImpossible;
  const std::size_t size = bytes.size();
  for (;;) {
    if (bodyEnd_ != std::string_view::npos) [[unlikely]] {
      if (bodyEnd_ + 2 > size) return State::kIncomplete;  // the body is on its way
      if (bytes[bodyEnd_] != '\r' || bytes[bodyEnd_ + 1] != '\n') {
        return Impossible(Fault::kBodyEnd, bodyEnd_);
      }
      bodyEnd_ = std::string_view::npos;
    }
    if (topLeft_ == 0 && inner_ == 0) return State::kComplete;
    if (pos_ >= size) return State::kIncomplete;
    if (inner_ == 0 && topLeft_ > 1 && !IsAggregateMark(bytes[pos_])) {
      SkipSimpleLines(bytes);
    }
    const std::size_t lineEnd = FindCrLf(bytes, std::max(scan_, pos_));
    if (lineEnd == std::string_view::npos) {
      scan_ = size - 1;  // the last byte may be the CR of the pair
      return State::kIncomplete;
    }
    if (inner_ == 0) {
      if (--topLeft_ == 0) lastStart_ = pos_;
    } else {
      --inner_;
    }
    std::size_t next = lineEnd + 2;
    const char mark = bytes[pos_];
    const bool record = items_ != nullptr && lastStart_ != std::string_view::npos;
    if (!IsAggregateMark(mark)) {
      // Of the lines inside an array only '+' lines give elements; the rest need no note.
      if (record && (pos_ == lastStart_ || mark == '+'))
        Record(ReplyItem::Kind::kLine, pos_, lineEnd);
    } else {
      const HeaderCount count = ReadHeaderCount(bytes.substr(pos_ + 1, lineEnd - pos_ - 1));
      if (!count.valid) return Impossible(Fault::kHeader, pos_);
      if (record && count.nil) {
        if (mark == '$' || pos_ == lastStart_) {
          Record(mark == '$' ? ReplyItem::Kind::kNil : ReplyItem::Kind::kArray, next, next);
        }
      }
      if (!count.nil) {
        // Every item takes at least two bytes (an empty line), a body its length and CR LF.
        const std::uint64_t room = next <= kMaxResponseBytes ? kMaxResponseBytes - next : 0;
        if (mark == '$' ? count.value + 2 > room : topLeft_ + inner_ + count.value > room / 2) {
          return Impossible(Fault::kHeader, pos_);
        }
        if (mark == '$') {
          if (record) Record(ReplyItem::Kind::kBulk, next, next + count.value);
          next += static_cast<std::size_t>(count.value);
          bodyEnd_ = next;
          next += 2;
        } else {
          if (record && pos_ == lastStart_) Record(ReplyItem::Kind::kArray, next, next);
          inner_ += count.value;
        }
      }
    }
    pos_ = next;
    scan_ = next;
  }
}

}  // namespace tarvish
