// A stand-in server for the instruction counts: it answers every command line with "+OK\r\n",
// but holds the answers back until `lines-per-answer` lines are waiting and then sends them
// in one write. A client that writes a batch of that many lines therefore gets all of its
// replies in one read, every time, so the instructions it runs do not depend on how the
// kernel happened to split the replies. A QUIT line is answered at once (with the lines
// before it) and ends the connection. Given a count and a form, it answers an LRANGE line with
// an array of that many elements and an HGETALL line with that many field-value pairs, of 4 to
// 8 bytes each, as '+' lines or as bulk strings.
//
//   instruction_sink LINES-PER-ANSWER [COUNT simple|bulk]
//       prints the loopback port it listens on, then serves one connection after another until
//       it is killed

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kReply = "+OK\r\n";

// The replies to LRANGE and HGETALL, built once.
struct Aggregates {
  std::string list = "*0\r\n";
  std::string hash = "*0\r\n";
};

void AppendElement(std::string& reply, std::string_view text, bool bulk) {
  if (bulk) {
    reply += "$" + std::to_string(text.size()) + "\r\n";
  } else {
    reply += "+";
  }
  reply.append(text);
  reply += "\r\n";
}

// Texts of 4 to 8 bytes: the digits of a number that varies from element to element.
std::string TextOf(std::size_t i) {
  std::string digits = std::to_string((i * 7919) % 100000000);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

Aggregates MakeAggregates(std::size_t count, bool bulk) {
  Aggregates replies;
  replies.list = "*" + std::to_string(count) + "\r\n";
  replies.hash = "*" + std::to_string(2 * count) + "\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    AppendElement(replies.list, TextOf(i), bulk);
    AppendElement(replies.hash, "f" + std::to_string(i), bulk);
    AppendElement(replies.hash, TextOf(i), bulk);
  }
  return replies;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Serves one connection until the client closes it or sends QUIT.
void Serve(int fd, std::size_t linesPerAnswer, const Aggregates& aggregates) {
  std::string answer;  // the replies of the lines waiting
  std::size_t waiting = 0;
  std::string line;  // the start of the line being read, enough to recognise QUIT
  char buffer[1 << 16];
  for (;;) {
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    if (received <= 0) return;
    for (ssize_t i = 0; i < received; ++i) {
      const char c = buffer[i];
      if (c != '\n') {
        if (line.size() < 8) line.push_back(c);
        continue;
      }
      ++waiting;
      const bool quit = line == "QUIT\r";
      const std::string_view reply = line.starts_with("LRANGE ")    ? aggregates.list
                                     : line.starts_with("HGETALL ") ? aggregates.hash
                                                                    : kReply;
      line.clear();
      answer.append(reply);
      if (waiting == linesPerAnswer || quit) {
        waiting = 0;
        if (!SendAll(fd, answer) || quit) return;
        answer.clear();
      }
    }
  }
}

}  // namespace

bool ReadCount(std::string_view text, std::size_t& value) {
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && value > 0;
}

int main(int argc, char** argv) {
  std::size_t linesPerAnswer = 0;
  std::size_t elements = 0;
  const std::string_view form = argc == 4 ? argv[3] : "simple";
  if ((argc != 2 && argc != 4) || !ReadCount(argv[1], linesPerAnswer) ||
      (argc == 4 && (!ReadCount(argv[2], elements) || (form != "simple" && form != "bulk")))) {
    std::fprintf(stderr, "usage: instruction_sink LINES-PER-ANSWER [COUNT simple|bulk]\n");
    return 2;
  }
  const Aggregates aggregates = MakeAggregates(elements, form == "bulk");
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("instruction_sink: listen");
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    Serve(fd, linesPerAnswer, aggregates);
    ::close(fd);
  }
}
