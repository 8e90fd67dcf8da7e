#include "LineFramer.h"

namespace tarvish::devserver {

void LineFramer::Append(std::string_view bytes) {
  // Lines handed out earlier are done with; dropping them keeps the buffer small.
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    searchFrom_ -= consumed_;
    consumed_ = 0;
  }
  buffer_.append(bytes);
}

LineFramer::Result LineFramer::Next() {
  const std::string_view rest = std::string_view(buffer_).substr(consumed_);
  const std::size_t lf = rest.find('\n', searchFrom_ - consumed_);
  if (lf == std::string_view::npos) {
    searchFrom_ = buffer_.size();
    // A pending CR may still turn out to be the line end's CR, so it is not counted yet.
    std::size_t length = rest.size();
    if (length > 0 && rest.back() == '\r') --length;
    return {length > maxLineLength_ ? Status::TooLong : Status::Incomplete, {}};
  }
  std::string_view line = rest.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > maxLineLength_) return {Status::TooLong, {}};
  consumed_ += lf + 1;
  searchFrom_ = consumed_;
  return {Status::Line, line};
}

}  // namespace tarvish::devserver
