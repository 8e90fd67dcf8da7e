#include "RawDisplay.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace tarvish::cli {

bool PrintRawValues(const Reply& reply, Output& output, Controls controls) {
  bool sawError = false;
  // The replies still to write, the next on top: arrays are flattened without recursion, since
  // a server may nest them deep.
  std::vector<const Reply*> todo{&reply};
  while (!todo.empty()) {
    const Reply& next = *todo.back();
    todo.pop_back();
    switch (next.Kind()) {
      case ReplyKind::Status:
      case ReplyKind::Bulk:
        output.Stream() << ShownMessage(next.Bytes(), controls) << '\n';
        break;
      case ReplyKind::Integer:
        output.Stream() << next.Integer() << '\n';
        break;
      case ReplyKind::Nil:
      case ReplyKind::NilArray:
        output.Stream() << '\n';
        break;
      case ReplyKind::Error:
        sawError = true;
        // Shown as the failure stream itself shows controls, which may differ.
        output.WriteFailure(next.Bytes());
        break;
      case ReplyKind::Array: {
        // Pushed last first, so that the first comes out next.
        const auto elements = next.Elements();
        for (std::size_t i = elements.size(); i > 0; --i) todo.push_back(&elements[i - 1]);
        break;
      }
    }
  }
  return !sawError;
}

}  // namespace tarvish::cli
