#include "LineFramer.h"

#include <algorithm>

namespace tarvish::devserver {
namespace {

// The value of a count or a length: plain ASCII digits, at most `limit`; false for anything
// else (a sign, blanks, no digits, a larger number).
bool ReadCount(std::string_view digits, std::size_t limit, std::size_t& value) {
  if (digits.empty()) return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > limit) return false;
  }
  return true;
}

}  // namespace

void LineFramer::Append(std::string_view bytes) {
  // Requests handed out earlier are done with; dropping them keeps the buffer small.
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    searchFrom_ -= consumed_;
    consumed_ = 0;
  }
  buffer_.append(bytes);
}

LineFramer::Result LineFramer::Refuse(Status status, std::string_view error) {
  refused_ = status;
  words_.clear();
  error_ = error;
  return {status, error_, {}};
}

LineFramer::Result LineFramer::NextLine() {
  const std::string_view rest = std::string_view(buffer_).substr(consumed_);
  const std::size_t lf = rest.find('\n', searchFrom_ - consumed_);
  if (lf == std::string_view::npos) {
    searchFrom_ = buffer_.size();
    // A pending CR may still turn out to be the line end's CR, so it is not counted yet.
    std::size_t length = rest.size();
    if (length > 0 && rest.back() == '\r') --length;
    if (length > maxLineLength_) return Refuse(Status::TooLong, {});
    return {Status::Incomplete, {}, {}};
  }
  std::string_view line = rest.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > maxLineLength_) return Refuse(Status::TooLong, {});
  consumed_ += lf + 1;
  searchFrom_ = consumed_;
  return {Status::Line, line, {}};
}

LineFramer::Result LineFramer::Next() {
  if (refused_ != Status::Incomplete) return {refused_, error_, {}};
  if (inArray_) return NextArrayPart();
  if (consumed_ == buffer_.size() || buffer_[consumed_] != '*') return NextLine();
  const Result header = NextLine();
  if (header.status != Status::Line) {
    if (header.status == Status::TooLong) {
      return Refuse(Status::Malformed, "ERR Protocol error: invalid multibulk length");
    }
    return header;
  }
  if (!ReadCount(header.line.substr(1), kMaxWords, arrayWords_)) {
    return Refuse(Status::Malformed, "ERR Protocol error: invalid multibulk length");
  }
  inArray_ = true;
  words_.clear();
  words_.reserve(std::min<std::size_t>(arrayWords_, 1024));
  return NextArrayPart();
}

LineFramer::Result LineFramer::NextArrayPart() {
  while (words_.size() < arrayWords_ || inBody_) {
    if (inBody_) {
      // The body, then its CR LF, which must be exactly that.
      std::string& word = words_.back();
      const std::size_t take = std::min(bodyLeft_, buffer_.size() - consumed_);
      word.append(buffer_, consumed_, take);
      consumed_ += take;
      bodyLeft_ -= take;
      searchFrom_ = consumed_;
      if (bodyLeft_ > 0 || buffer_.size() - consumed_ < 2) return {Status::Incomplete, {}, {}};
      if (buffer_.compare(consumed_, 2, "\r\n") != 0) {
        return Refuse(Status::Malformed, "ERR Protocol error: bulk string not ended by CR LF");
      }
      consumed_ += 2;
      searchFrom_ = consumed_;
      inBody_ = false;
      continue;
    }
    if (consumed_ == buffer_.size()) return {Status::Incomplete, {}, {}};
    if (buffer_[consumed_] != '$') {
      return Refuse(Status::Malformed, std::string("ERR Protocol error: expected '$', got '") +
                                           buffer_[consumed_] + "'");
    }
    const Result header = NextLine();
    if (header.status == Status::Incomplete) return header;
    std::size_t length = 0;
    if (header.status != Status::Line || !ReadCount(header.line.substr(1), kMaxWordBytes, length)) {
      return Refuse(Status::Malformed, "ERR Protocol error: invalid bulk length");
    }
    std::string& word = words_.emplace_back();
    // Reserved as the body arrives, never on a length alone, which costs the peer nothing.
    word.reserve(std::min(length, buffer_.size() - consumed_));
    bodyLeft_ = length;
    inBody_ = true;
  }
  inArray_ = false;
  return {Status::Words, {}, words_};
}

}  // namespace tarvish::devserver
