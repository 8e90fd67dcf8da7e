#pragma once

#include <ostream>
#include <string_view>

#include "VisibleControls.h"

namespace tarvish::cli {

// The one writer of everything the console shows. Replies, messages, prompts and the line
// editor's drawing go to the session stream. A line that reports a failure ("Error: ...",
// "Authentication failed. Disconnecting.") goes there too in the interactive console, but to
// the failure stream in command mode; either way the writer remembers it for the exit status.
// The program gives standard output and standard error; tests give string streams and read
// what was written. Each stream shows control characters as its own Controls say (visibly on a
// terminal), whatever the other stream is.
class Output {
 public:
  // failuresApart: failure lines always go to `failures` (command mode).
  Output(std::ostream& session, std::ostream& failures, bool failuresApart,
         Controls sessionControls = Controls::Raw,
         Controls failureControls = Controls::Raw) noexcept
      : session_(session),
        failures_(failures),
        failuresApart_(failuresApart),
        sessionControls_(sessionControls),
        failureControls_(failureControls) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The session stream, for writers of longer texts (replies, the usage texts); call Check
  // after writing.
  std::ostream& Stream() noexcept { return session_; }
  // Where failure lines go (see above), for a longer text that belongs to a failure (the usage
  // text after a wrong option).
  std::ostream& FailureStream() noexcept { return failuresApart_ ? failures_ : session_; }

  // How the session stream and the failure stream show a reply's control characters.
  Controls SessionControls() const noexcept { return sessionControls_; }
  Controls FailureControls() const noexcept {
    return failuresApart_ ? failureControls_ : sessionControls_;
  }

  // The text followed by a line feed, on the session stream; throws as Check.
  void WriteLine(std::string_view text);
  // Writes text as it is on the session stream; throws as Check.
  void Write(std::string_view text);
  // Writes text as it is on the session stream and flushes; throws as Check.
  void WriteAndFlush(std::string_view text);

  // A line that reports a failure, on the stream described above, with its control characters
  // shown as that stream's Controls say (a message may quote a server's or a user's bytes);
  // throws as Check when it goes to the session stream.
  void WriteFailure(std::string_view text);
  // The failure that ended the run, as WriteFailure, but on the failure stream too once the
  // session stream has failed, and unchecked: nothing is left to report a failed write to.
  void WriteFinalFailure(std::string_view text);
  bool Failed() const noexcept { return failed_; }

  // Throws std::system_error when writing to the session stream has failed (its reader is gone,
  // the disk is full): the program cannot show anything any more and ends in order.
  void Check();
  // Flushes the session stream, then Check.
  void Flush();

 private:
  std::ostream& session_;
  std::ostream& failures_;
  bool failuresApart_;
  Controls sessionControls_;
  Controls failureControls_;
  bool failed_ = false;
};

}  // namespace tarvish::cli
