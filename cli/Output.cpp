#include "Output.h"

#include <cerrno>
#include <system_error>

namespace tarvish::cli {

void Output::WriteLine(std::string_view text) {
  session_ << text << '\n';
  Check();
}

void Output::Write(std::string_view text) {
  session_ << text;
  Check();
}

void Output::WriteAndFlush(std::string_view text) {
  session_ << text;
  Flush();
}

void Output::WriteFailure(std::string_view text) {
  failed_ = true;
  if (!failuresApart_) {
    WriteLine(ShownMessage(text, sessionControls_));
    return;
  }
  // The failure stream is tied to the session stream, so what came before is out first.
  failures_ << ShownMessage(text, failureControls_) << '\n';
}

void Output::WriteFinalFailure(std::string_view text) {
  failed_ = true;
  if (failuresApart_ || !session_) {
    failures_ << ShownMessage(text, failureControls_) << '\n';
  } else {
    session_ << ShownMessage(text, sessionControls_) << '\n';
  }
}

void Output::Check() {
  // Checked after every write, so errno is still the one of the write that failed.
  if (!session_) {
    throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "Writing output");
  }
}

void Output::Flush() {
  session_.flush();
  Check();
}

}  // namespace tarvish::cli
