#include "RawDisplay.h"

#include <ostream>
#include <string>

#include <tarvish/TextRules.h>

namespace tarvish::cli {
namespace {

class RawWriter {
 public:
  RawWriter(Output& output, Controls controls) : output_(output), controls_(controls) {}

  // One piece of the walk; `inArray` once the first piece was an array header.
  void Write(const ReplyPiece& piece, bool inArray) {
    switch (piece.kind) {
      case ReplyPiece::Kind::kBulk:
        Value(piece.text);
        return;
      case ReplyPiece::Kind::kNil:
        Value({});
        return;
      case ReplyPiece::Kind::kLine:
        Line(piece.text, inArray);
        return;
    }
  }

  bool SawError() const noexcept { return sawError_; }

 private:
  void Line(std::string_view line, bool inArray) {
    if (line.empty()) {
      // Between two CR LF pairs inside an array the empty line is no element; alone it is the
      // whole (empty) response.
      if (!inArray) Value({});
      return;
    }
    switch (line.front()) {
      case '+':
      case ':':
        Value(line.substr(1));
        return;
      case '-':
        sawError_ = true;
        // Shown as the failure stream itself shows controls, which may differ.
        output_.WriteFailure(line.substr(1));
        return;
      case '*':
        // A nested header: its elements follow in the walk. A nil array is a nil.
        if (line == "*-1") Value({});
        return;
      default:
        Value(line);
        return;
    }
  }

  void Value(std::string_view value) { output_.Stream() << Shown(value, controls_) << '\n'; }

  Output& output_;
  Controls controls_;
  bool sawError_ = false;
};

}  // namespace

bool PrintRawValues(std::string_view response, Output& output, Controls controls) {
  RawWriter writer(output, controls);
  bool any = false;
  bool inArray = false;
  ForEachReplyPiece(response, [&](const ReplyPiece& piece) {
    any = true;
    const bool arrayHeader =
        piece.number == 0 && piece.kind == ReplyPiece::Kind::kLine && piece.text.starts_with('*');
    if (arrayHeader && piece.text != "*-1") {
      inArray = true;
      return;
    }
    writer.Write(piece, inArray);
  });
  // The empty response (a server that closed after QUIT) is one empty value.
  if (!any) output.Stream() << '\n';
  return !writer.SawError();
}

}  // namespace tarvish::cli
