// The development server's line framer, inline parser and commands on arbitrary bytes, run the
// way a connection runs them but without sockets: the input arrives in reads of a size taken
// from its first byte, every complete line is answered against an in-memory store, and the
// session stops at QUIT, unbalanced quotes, an overlong line or a badly framed array (requests
// that begin with '*' are arrays). Besides surviving every input,
// each line must get exactly one well-shaped reply (none for a blank line), and the replies
// must not depend on how the bytes were cut into reads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Command.h"
#include "CommandProcessor.h"
#include "FuzzCheck.h"
#include "InlineParser.h"
#include "LineFramer.h"
#include "OutputBuffer.h"

namespace tarvish::fuzz {
namespace {

// Small enough that short inputs reach the overlong-line path too.
constexpr std::size_t kMaxLineLength = 512;

bool IsReplyMark(char c) {
  return c == '+' || c == '-' || c == ':' || c == '$' || c == '*';
}

// The reply that one line added to the output: blank lines get none, every other line one or
// more reply lines, each starting with a type mark.
void CheckReplyToLine(std::string_view line, std::string_view reply) {
  const bool blank =
      line.find('\0') == std::string_view::npos &&
      devserver::SplitInlineArguments(line).value_or(std::vector<std::string>{"x"}).empty();
  if (blank) {
    Require(reply.empty(), "a blank line gets no reply");
    return;
  }
  Require(!reply.empty(), "every other line gets a reply");
  Require(IsReplyMark(reply.front()), "a reply starts with a type mark");
  Require(reply.ends_with("\r\n"), "a reply ends with CR LF");
  if (reply.front() == '-') {
    Require(reply.find_first_of("\r\n") == reply.size() - 2, "an error reply is one line");
  }
}

// Runs the whole session and returns everything the server wrote.
std::string RunSession(std::string_view input, std::size_t readSize, bool requirePass) {
  devserver::CommandProcessor processor(requirePass ? "secret" : "");
  devserver::Session session;
  devserver::LineFramer framer(kMaxLineLength);
  devserver::OutputBuffer out;
  bool closed = false;
  for (std::size_t pos = 0; pos < input.size() && !closed; pos += readSize) {
    framer.Append(input.substr(pos, readSize));
    while (!closed) {
      const devserver::LineFramer::Result next = framer.Next();
      if (next.status == devserver::LineFramer::Status::Incomplete) break;
      if (next.status == devserver::LineFramer::Status::TooLong ||
          next.status == devserver::LineFramer::Status::Malformed) {
        closed = true;  // the connection answers with an error and closes
        break;
      }
      if (next.status == devserver::LineFramer::Status::Words) {
        const std::size_t before = out.size();
        processor.HandleWords(next.words, session, out);
        const std::string_view reply = out.View().substr(before);
        Require(next.words.empty() == reply.empty(), "an array gets a reply unless it is empty");
        Require(reply.empty() || (IsReplyMark(reply.front()) && reply.ends_with("\r\n")),
                "the reply to an array is well-shaped");
        closed = session.closeAfterReply;
        continue;
      }
      Require(next.line.size() <= kMaxLineLength, "the framer keeps to its line limit");
      Require(next.line.find('\n') == std::string_view::npos, "a framed line holds no LF");
      const std::size_t before = out.size();
      processor.HandleLine(next.line, session, out);
      CheckReplyToLine(next.line, out.View().substr(before));
      closed = session.closeAfterReply;
    }
  }
  return std::string(out.View());
}

}  // namespace
}  // namespace tarvish::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvish::fuzz;
  if (size == 0) return 0;
  // First byte: bit 0 asks for a password, the rest picks the size of each read.
  const bool requirePass = (data[0] & 1) != 0;
  const std::size_t readSize = 1 + (data[0] >> 1) % 32;
  const std::string_view input = AsText(data + 1, size - 1);

  const std::string cut = RunSession(input, readSize, requirePass);
  const std::string whole = RunSession(input, std::max<std::size_t>(input.size(), 1), requirePass);
  Require(cut == whole, "replies do not depend on how the input was cut into reads");
  return 0;
}
