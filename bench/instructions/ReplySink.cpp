// A stand-in server for the instruction counts: it answers every command line with "+OK\r\n",
// but holds the answers back until `lines-per-answer` lines are waiting and then sends them
// in one write. A client that writes a batch of that many lines therefore gets all of its
// replies in one read, every time, so the instructions it runs do not depend on how the
// kernel happened to split the replies. A QUIT line is answered at once (with the lines
// before it) and ends the connection.
//
//   instruction_sink LINES-PER-ANSWER     prints the loopback port it listens on, then serves
//                                         one connection after another until it is killed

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

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Serves one connection until the client closes it or sends QUIT.
void Serve(int fd, std::size_t linesPerAnswer) {
  std::string answer;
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
      line.clear();
      if (waiting == linesPerAnswer || quit) {
        answer.clear();
        for (std::size_t n = 0; n < waiting; ++n) answer.append(kReply);
        waiting = 0;
        if (!SendAll(fd, answer) || quit) return;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t linesPerAnswer = 0;
  const std::string_view count = argc == 2 ? argv[1] : "";
  const auto parsed = std::from_chars(count.data(), count.data() + count.size(), linesPerAnswer);
  if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size() ||
      linesPerAnswer == 0) {
    std::fprintf(stderr, "usage: instruction_sink LINES-PER-ANSWER\n");
    return 2;
  }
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
    Serve(fd, linesPerAnswer);
    ::close(fd);
  }
}
