#include "ReplyFramer.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
namespace {

// The 64 bytes at one step of the walk over simple replies, as four quarters of 16 lanes.
struct Block {
  __m128i pairs[4];  // lane -1: a CR LF pair begins there
  __m128i marks[4];  // lane -1: a pair after which an aggregate may begin
};

__m128i Load16(const char* at) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lanes of the 16 bytes at `at` where a CR LF pair begins (reads at[16] too).
__m128i PairsAt(const char* at) noexcept {
  return _mm_and_si128(_mm_cmpeq_epi8(Load16(at), _mm_set1_epi8('\r')),
                       _mm_cmpeq_epi8(Load16(at + 1), _mm_set1_epi8('\n')));
}

// '$' (0x24) and '*' (0x2A) are the bytes b with (b | 0x0E) == 0x2E; so are blank, '"', '&',
// '(', ',' and '.', which no reply begins with in practice. A line that begins with any of
// them is left to the line-by-line walk, which reads its mark exactly.
__m128i MayBeAggregateAt(const char* at) noexcept {
  return _mm_cmpeq_epi8(_mm_or_si128(Load16(at), _mm_set1_epi8(0x0E)), _mm_set1_epi8(0x2E));
}

// The pairs of the 64 bytes at `at`. The lines after them begin two bytes on, so a block must
// be followed by two more bytes.
Block BlockAt(const char* at) noexcept {
  Block block;
  for (std::size_t quarter = 0; quarter < 4; ++quarter) {
    const char* const lanes = at + (16 * quarter);
    block.pairs[quarter] = PairsAt(lanes);
    block.marks[quarter] = _mm_and_si128(block.pairs[quarter], MayBeAggregateAt(lanes + 2));
  }
  return block;
}

// Bit i set: lane i of the 64 is set.
std::uint64_t MaskOf(const __m128i (&quarters)[4]) noexcept {
  std::uint64_t mask = 0;
  for (int quarter = 3; quarter >= 0; --quarter) {
    mask = (mask << 16) | static_cast<std::uint32_t>(_mm_movemask_epi8(quarters[quarter]));
  }
  return mask;
}

// Bit i set: a CR LF pair begins at at[i], of the 64 bytes at `at` (reads at[64] too).
std::uint64_t PairMaskAt(const char* at) noexcept {
  __m128i pairs[4];
  for (std::size_t quarter = 0; quarter < 4; ++quarter) pairs[quarter] = PairsAt(at + 16 * quarter);
  return MaskOf(pairs);
}

bool AnySet(const __m128i (&quarters)[4]) noexcept {
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quarters[0], quarters[1]),
                                        _mm_or_si128(quarters[2], quarters[3]))) != 0;
}

// Where the walk over simple replies stands: the next byte to look at, the top-level replies
// not yet begun, and where the next reply begins.
struct SimpleLinesWalk {
  std::size_t at;
  std::uint64_t left;
  std::size_t pos;
};

// Takes whole blocks while they cannot hold the last reply (a block holds at most 32 pairs) and
// no aggregate may begin in them, with per-lane counts of pairs in 8 bits each (up to four a
// block), added up before they could overflow. True when it took every block it could.
bool SkipWholeBlocks(std::string_view bytes, SimpleLinesWalk& walk) noexcept {
  const std::size_t blocks = std::min<std::size_t>(
      {(bytes.size() - walk.at - 2) / 64, static_cast<std::size_t>((walk.left - 1) / 32), 63});
  __m128i counts = _mm_setzero_si128();
  std::size_t block = 0;
  for (; block < blocks; ++block, walk.at += 64) {
    const Block taken = BlockAt(bytes.data() + walk.at);
    if (AnySet(taken.marks)) break;
    // A pair's lane is -1.
    counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(taken.pairs[0], taken.pairs[1]),
                                               _mm_add_epi8(taken.pairs[2], taken.pairs[3])));
    if (const std::uint64_t mask = MaskOf(taken.pairs); mask != 0) {
      walk.pos = walk.at + static_cast<std::size_t>(63 - std::countl_zero(mask)) + 2;
    }
  }
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  walk.left -= static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums) +
                                          _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  return block == blocks && blocks > 0;
}

// The pairs of the block at walk.at one by one, up to the one after which an aggregate may
// begin, leaving at least one reply to the line-by-line walk. True when the walk over simple
// replies ends there; otherwise it goes on at the next block.
bool TakePairsOneByOne(const char* data, SimpleLinesWalk& walk) noexcept {
  const Block block = BlockAt(data + walk.at);
  std::uint64_t take = MaskOf(block.pairs);
  const std::uint64_t stops = MaskOf(block.marks);
  bool stopped = false;
  while (take != 0 && walk.left > 1) {
    const int bit = std::countr_zero(take);
    take &= take - 1;
    --walk.left;
    walk.pos = walk.at + static_cast<std::size_t>(bit) + 2;
    if (((stops >> bit) & 1U) != 0) {
      stopped = true;
      break;
    }
  }
  if (stopped || walk.left == 1) {
    walk.at = walk.pos;  // pairs after pos in this block are still to come
    return true;
  }
  walk.at += 64;
  return false;
}

}  // namespace

void ReplyFramer::SkipSimpleLines(std::string_view bytes) noexcept {
  SimpleLinesWalk walk{std::max(scan_, pos_), topLeft_, pos_};
  // Sixty-four bytes a step: a batch of "+OK" replies has twelve or thirteen lines in each.
  while (walk.left > 1 && bytes.size() - walk.at >= 66) {
    if (SkipWholeBlocks(bytes, walk)) continue;
    if (TakePairsOneByOne(bytes.data(), walk)) break;
  }
  pos_ = walk.pos;
  topLeft_ = walk.left;
  scan_ = walk.at;  // no pair begins between pos_ and here
}
#else
void ReplyFramer::SkipSimpleLines(std::string_view) noexcept {}
#endif

ReplyFramer::State ReplyFramer::Impossible(Fault fault, std::size_t at) noexcept {
  fault_ = fault;
  faultAt_ = at;
  return State::kImpossible;
}

ReplyFramer::State ReplyFramer::TooLarge(bool overExchange) noexcept {
  overExchange_ = overExchange;
  return Impossible(Fault::kTooLarge, replyStart_);
}

void ReplyFramer::Record(ReplyItem::Kind kind, std::size_t begin, std::size_t end) {
  items_->push_back(
      {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin), kind});
}

namespace {

// True when a CR LF pair begins at `at` (two bytes readable there).
bool CrLfAt(const char* at) noexcept {
  constexpr std::uint16_t kCrLf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;
  std::uint16_t pair;
  std::memcpy(&pair, at, sizeof pair);
  return pair == kCrLf;
}

// Finds where the first CR LF pair at or after `at` begins, given that at least 17 bytes are
// readable there: one look at sixteen bytes, which holds the pair of every short line. False
// when there is no pair in the bytes. (The result and its flag are apart so that the common
// path, a pair among the sixteen, needs no test of the result.)
bool FindCrLfOfShortLine(std::string_view bytes, std::size_t at, std::size_t& lineEnd) noexcept {
#if defined(__SSE2__)
  const auto pairs = static_cast<std::uint32_t>(_mm_movemask_epi8(PairsAt(bytes.data() + at)));
  if (pairs != 0) [[likely]] {
    lineEnd = at + static_cast<unsigned>(std::countr_zero(pairs));
    return true;
  }
#endif
  lineEnd = FindCrLf(bytes, at);
  return lineEnd != std::string_view::npos;
}

// Where the fast walk over the items of an array stands: where the next item begins, how many
// items it may still take, and where the next recorded one goes.
struct FastWalk {
  std::size_t pos;
  std::uint64_t budget;
  ReplyItem* out;
};

// A line takes at least three bytes ("+" CR LF), so a block of kPlusBlock bytes holds the ends
// of at most kPlusBlock / 3 + 1 lines.
constexpr std::size_t kPlusBlock = 64;
constexpr std::uint64_t kMostLinesPerBlock = kPlusBlock / 3 + 1;

// Takes a run of '+' lines, the first at walk.pos, as the ends of lines in blocks of kPlusBlock
// bytes one after the other: each line ends at the next CR LF pair, and the line after it must
// begin with '+' for the run to go on. A block is taken only while walk.budget has room for
// every line it could end and while the two bytes after it can be read too (the LF of a pair
// at its last byte, and the mark of the line after it). Stops at the first line that does not
// begin with '+' or that it cannot end; walk.pos is then where that line begins.
template <bool kRecord>
void TakePlusLines(const char* data, std::size_t size, FastWalk& walk) noexcept {
#if defined(__SSE2__)
  if (walk.budget < kMostLinesPerBlock) return;
  // A block is taken while the lines taken so far leave room in the budget for all it could
  // end: the lines are counted by the items written, or by a count when none are.
  std::uint64_t taken = 0;
  const std::uint64_t most = walk.budget - kMostLinesPerBlock;
  ReplyItem* out = walk.out;
  const ReplyItem* const outMost = kRecord ? out + most : nullptr;
  // Offsets in 32 bits, as the items hold them.
  auto text = static_cast<std::uint32_t>(walk.pos + 1);  // where the line being taken begins
  for (auto block = static_cast<std::uint32_t>(walk.pos); size - block >= kPlusBlock + 2;
       block += kPlusBlock) {
    static_assert(kPlusBlock == 64, "a block is the 64 bytes of one pair mask");
    std::uint64_t ends = PairMaskAt(data + block);
    for (; ends != 0; ends &= ends - 1) {
      const std::uint32_t end = block + static_cast<std::uint32_t>(std::countr_zero(ends));
      if constexpr (kRecord) {
        *out++ = {text, end - text, ReplyItem::Kind::kPlus};
      } else {
        ++taken;
      }
      text = end + 3;
      if ((data + end)[2] != '+') break;
    }
    if (ends != 0 || (kRecord ? out > outMost : taken > most)) break;
  }
  if constexpr (kRecord) taken = static_cast<std::uint64_t>(out - walk.out);
  walk.out = out;
  walk.budget -= taken;
  walk.pos = text - 1;
#else
  static_cast<void>(data);
  static_cast<void>(size);
  static_cast<void>(walk);
#endif
}

// Takes bulk strings while their count is one digit ("$" digit CR LF, the body, CR LF), the
// first at walk.pos, and while they begin at or before `last`, so that all of such a string can
// be read without a bound check.
template <bool kRecord>
void TakeOneDigitBulks(const char* data, std::size_t last, FastWalk& walk) noexcept {
  // Such a string takes at most this many bytes ("$9" CR LF, nine bytes, CR LF), so that the
  // next (last - pos) / kMostBytes + 1 of them all begin at or before `last`: they are taken
  // in turns of that many, with one count to check.
  constexpr std::size_t kMostBytes = 15;
  ReplyItem* out = walk.out;
  std::size_t pos = walk.pos;
  std::uint64_t left = 0;  // strings of the turn not taken
  while (left == 0 && walk.budget != 0 && pos <= last) {
    const std::uint64_t turn = std::min<std::uint64_t>(walk.budget, (last - pos) / kMostBytes + 1);
    for (left = turn; left != 0; --left) {
      if (data[pos] != '$' || !CrLfAt(data + pos + 2)) break;
      const std::uint32_t length = static_cast<unsigned char>(data[pos + 1]) - std::uint32_t{'0'};
      const std::size_t body = pos + 4;
      if (length > 9 || !CrLfAt(data + body + length)) break;
      if constexpr (kRecord) {
        *out++ = {static_cast<std::uint32_t>(body), length, ReplyItem::Kind::kBulk};
      }
      pos = body + length + 2;
    }
    walk.budget -= turn - left;
  }
  walk.out = out;
  walk.pos = pos;
}

}  // namespace

template <ReplyFramer::Take kTake>
void ReplyFramer::TakeArrayItems(std::string_view bytes) {
  constexpr bool kRecord = kTake != Take::kNothing;
  // An item is taken here only while this many bytes follow its start, so a bulk count of up to
  // kFastDigits digits and its CR LF, or sixteen bytes of a line, can be read without a bound
  // check per byte.
  constexpr std::size_t kSlack = 32;
  constexpr std::size_t kFastDigits = 12;
  // Items are written straight into the spare room of items_, a batch of at most this many at a
  // time, and never more than the bytes left can hold (each item takes at least three), so
  // neither a header that lies nor a run of items that give no element reserves much.
  constexpr std::size_t kBatch = 4096;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  // A line whose CR LF was not there in the earlier bytes is left to the general walk, which
  // goes on looking where it stopped.
  if (scan_ > pos_ || size - pos_ < kSlack) return;
  const std::size_t last = size - kSlack;  // the last offset at which an item is taken here
  // Items that may be taken: those still to come in the array, and no more than the room has
  // places for (every item takes at most one).
  FastWalk walk{pos_, inner_, nullptr};
  if constexpr (kRecord) {
    walk.out = items_->Spare(std::min<std::uint64_t>({walk.budget, (size - pos_) / 3, kBatch}));
    walk.budget = std::min<std::uint64_t>(walk.budget, items_->SpareCount());
  }
  const ReplyItem* const first = walk.out;
  const std::uint64_t budgeted = walk.budget;
  while (walk.budget != 0 && walk.pos <= last) {
    const std::size_t pos = walk.pos;
    const char mark = data[pos];
    if (mark == '+') {
      // The most common items come in runs of one form: '+' lines, or bulk strings of up to
      // nine bytes. Each run takes what it can; what it leaves is taken one by one below.
      TakePlusLines<kRecord>(data, size, walk);
      if (walk.pos != pos) continue;
      std::size_t lineEnd;
      if (!FindCrLfOfShortLine(bytes, pos, lineEnd)) break;
      if constexpr (kRecord) {
        *walk.out++ = {static_cast<std::uint32_t>(pos + 1),
                       static_cast<std::uint32_t>(lineEnd - pos - 1), ReplyItem::Kind::kPlus};
      }
      walk.pos = lineEnd + 2;
    } else if (mark == '$') {
      TakeOneDigitBulks<kRecord>(data, last, walk);
      if (walk.pos != pos) continue;
      auto digit = static_cast<unsigned char>(data[pos + 1] - '0');
      if (digit > 9) break;  // a nil or a count that cannot be right: the general walk reads it
      std::uint64_t length = digit;
      std::size_t at = pos + 2;
      for (; (digit = static_cast<unsigned char>(data[at] - '0')) <= 9; ++at) {
        if (at == pos + kFastDigits) break;
        length = length * 10 + digit;
      }
      if (!CrLfAt(data + at)) break;
      const std::size_t body = at + 2;
      // The body and its CR LF must be here (which also keeps it within the ceiling). A count
      // of at most kFastDigits digits cannot make the sum overflow.
      const std::size_t end = body + static_cast<std::size_t>(length);
      if (end + 2 > size || !CrLfAt(data + end)) break;
      if constexpr (kRecord) {
        *walk.out++ = {static_cast<std::uint32_t>(body), static_cast<std::uint32_t>(length),
                       ReplyItem::Kind::kBulk};
      }
      walk.pos = end + 2;
    } else if (mark == '*') {
      break;
    } else {
      // Of the lines inside an array only '+' lines give elements: this one needs no note,
      // but for a whole tree.
      std::size_t lineEnd;
      if (!FindCrLfOfShortLine(bytes, pos, lineEnd)) break;
      if constexpr (kTake == Take::kWholeTrees) {
        *walk.out++ = {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(lineEnd - pos),
                       ReplyItem::Kind::kLine};
      }
      walk.pos = lineEnd + 2;
    }
    --walk.budget;
  }
  if constexpr (kRecord) items_->Commit(static_cast<std::size_t>(walk.out - first));
  pos_ = walk.pos;
  scan_ = walk.pos;
  inner_ -= budgeted - walk.budget;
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
    if (inner_ != 0 && !exact_) {
      if (items_ != nullptr && lastStart_ != std::string_view::npos && !wholeTrees_) {
        TakeArrayItems<Take::kElements>(bytes);
      } else if (items_ != nullptr && wholeTrees_) {
        TakeArrayItems<Take::kWholeTrees>(bytes);
      } else {
        TakeArrayItems<Take::kNothing>(bytes);
      }
      if (inner_ == 0) continue;
    }
    if (pos_ >= size) return State::kIncomplete;
    // Whole trees record every top-level line, which the skip would pass over.
    if (inner_ == 0 && topLeft_ > 1 && !exact_ && !IsAggregateMark(bytes[pos_]) && !wholeTrees_) {
      SkipSimpleLines(bytes);
    }
    const std::size_t lineEnd = FindCrLf(bytes, std::max(scan_, pos_));
    if (lineEnd == std::string_view::npos) {
      scan_ = size - 1;  // the last byte may be the CR of the pair
      return State::kIncomplete;
    }
    const bool topLevel = inner_ == 0;
    if (topLevel) {
      if (--topLeft_ == 0) lastStart_ = pos_;
      replyStart_ = pos_;
    } else {
      --inner_;
    }
    std::size_t next = lineEnd + 2;
    if (exact_ && next - replyStart_ > limits_.reply) return TooLarge(false);
    const char mark = bytes[pos_];
    const bool record = items_ != nullptr && (lastStart_ != std::string_view::npos || wholeTrees_);
    if (!IsAggregateMark(mark)) {
      // Of the lines inside an array only '+' lines give elements; the rest need no note but
      // in a whole tree. A reply itself is recorded as it is, a '+' element as its text.
      if (record && (pos_ == lastStart_ || mark == '+' || wholeTrees_)) {
        if (mark == '+' && !topLevel) {
          Record(ReplyItem::Kind::kPlus, pos_ + 1, lineEnd);
        } else [[likely]] {
          Record(ReplyItem::Kind::kLine, pos_, lineEnd);
        }
      }
    } else {
      const HeaderCount count = ReadHeaderCount(bytes.substr(pos_ + 1, lineEnd - pos_ - 1));
      if (!count.valid) return Impossible(Fault::kHeader, pos_);
      if (count.nil) {
        if (record && (mark == '$' || pos_ == lastStart_ || wholeTrees_)) {
          Record(mark == '$'   ? ReplyItem::Kind::kNil
                 : wholeTrees_ ? ReplyItem::Kind::kNilArray
                               : ReplyItem::Kind::kArray,
                 next, next);
        }
      } else {
        // Every item takes at least two bytes (an empty line), a body its length and CR LF.
        const std::uint64_t room = next <= limits_.exchange ? limits_.exchange - next : 0;
        const std::uint64_t used = next - replyStart_;
        const std::uint64_t replyRoom = used <= limits_.reply ? limits_.reply - used : 0;
        if (mark == '$' ? count.value + 2 > room : topLeft_ + inner_ + count.value > room / 2) {
          return TooLarge(true);
        }
        if (mark == '$' ? count.value + 2 > replyRoom : inner_ + count.value > replyRoom / 2) {
          return TooLarge(false);
        }
        if (mark == '$') {
          if (record) Record(ReplyItem::Kind::kBulk, next, next + count.value);
          next += static_cast<std::size_t>(count.value);
          bodyEnd_ = next;
          next += 2;
        } else {
          if (record && (pos_ == lastStart_ || wholeTrees_)) {
            items_->push_back({static_cast<std::uint32_t>(next),
                               static_cast<std::uint32_t>(count.value), ReplyItem::Kind::kArray});
          }
          inner_ += count.value;
        }
      }
    }
    pos_ = next;
    scan_ = next;
  }
}

}  // namespace tarvish
