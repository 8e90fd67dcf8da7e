#include "Reply.h"

#include <charconv>

namespace tarvish::devserver {
namespace {

void AppendNumber(OutputBuffer& out, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void Reply::Simple(std::string_view value) {
  out_.push_back('+');
  const std::size_t start = out_.size();
  out_.append(value);
  for (std::size_t at = out_.find('\r', start); at != OutputBuffer::npos;
       at = out_.find('\r', at)) {
    out_[at] = ' ';
  }
  out_.append("\r\n");
}

void Reply::Value(std::string_view value) {
  if (form_ == ValueForm::kSimple) return Simple(value);
  Bulk(value);
}

void Reply::Bulk(std::string_view value) {
  out_.push_back('$');
  AppendNumber(out_, static_cast<std::int64_t>(value.size()));
  out_.append("\r\n");
  out_.append(value);
  out_.append("\r\n");
}

void Reply::KeyList(std::span<const std::string_view> keys) {
  if (form_ == ValueForm::kBulk) {
    ArrayHeader(keys.size());
    for (const std::string_view key : keys) Value(key);
    return;
  }
  out_.push_back('+');
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out_.push_back('\n');
    out_.append(keys[i]);
  }
  out_.append("\r\n");
}

void Reply::Integer(std::int64_t value) {
  out_.push_back(':');
  AppendNumber(out_, value);
  out_.append("\r\n");
}

void Reply::ArrayHeader(std::size_t count) {
  out_.push_back('*');
  AppendNumber(out_, static_cast<std::int64_t>(count));
  out_.append("\r\n");
}

void Reply::Error(std::string_view message) {
  out_.push_back('-');
  for (const char c : message) out_.push_back(c == '\r' || c == '\n' ? ' ' : c);
  out_.append("\r\n");
}

}  // namespace tarvish::devserver
