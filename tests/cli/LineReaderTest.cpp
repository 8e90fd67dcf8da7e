/*
 * Sends bytes through a real pipe into a `LineReader` and compares the lines or single bytes it
 * hands back. The table test writes a whole input, closes the write end and reads to `nullopt`,
 * which covers how LF, CR and CR LF end a line. The tests after it keep the write end open, so a
 * reader that asked for more input than it needs would hang there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "LineReader.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::PrintTo;

// Both ends of a pipe, closed on every way out.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseWriteEnd();
    ::close(fds_[0]);
  }
  // A copy would hold the same two descriptors and close them a second time.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int ReadEnd() const { return fds_[0]; }
  void Write(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The -1 marks the end as closed, so the destructor's second call cannot close a descriptor
  // number that has since been reused.
  void CloseWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTest, ReadsTheLinesToTheEndOfInput) {
  Pipe pipe;
  // Written before anything reads, on the same thread, so an input must fit in the pipe's buffer.
  // The longest is 10003 bytes: 10000 of 'x', CR LF and 'y'.
  pipe.Write(GetParam().input);
  pipe.CloseWriteEnd();
  LineReader reader(pipe.ReadEnd());
  // An empty line is an optional that holds "", so it does not stop the loop: "\n\r\n\r" must give
  // three of them.
  std::vector<std::string> lines;
  while (std::optional<std::string> line = reader.ReadLine()) lines.push_back(*line);
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(reader.ReadLine(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineReaderTest,
    ::testing::Values(
        LineCase{"Lf", "a\nb\n", {"a", "b"}}, LineCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        LineCase{"LoneCr", "a\rb\r", {"a", "b"}},
        LineCase{"MixedEnds", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        LineCase{"LastLineWithoutEnd", "a\nlast", {"a", "last"}}, LineCase{"NothingAtAll", "", {}},
        LineCase{"EmptyLines", "\n\r\n\r", {"", "", ""}},
        LineCase{"CrThenCrLfIsTwoLines", "a\r\r\nb", {"a", "", "b"}},
        LineCase{"LfThenCrLfIsTwoLines", "a\n\r\nb", {"a", "", "b"}},
        LineCase{"OnlyOneLfAfterCrIsDropped", "a\r\n\nb", {"a", "", "b"}},
        LineCase{"CrLfAtTheEndOfInput", "a\r\n", {"a"}},
        LineCase{"OtherControlCharactersStay", "a\tb\x0B\x0C\x01\n", {"a\tb\x0B\x0C\x01"}},
        LineCase{"LongLineOverSeveralBuffers",
                 std::string(10000, 'x') + "\r\ny",
                 {std::string(10000, 'x'), "y"}}),
    tarvish::testing::CaseName());

// The pipe stays open: a reader that waited to see whether an LF follows the CR would block
// here for ever.
TEST(LineReader, LoneCrEndsTheLineWithoutWaitingForMoreInput) {
  Pipe pipe;
  LineReader reader(pipe.ReadEnd());
  pipe.Write("first\r");
  EXPECT_EQ(reader.ReadLine(), "first");
  // This LF completes the CR already reported; it must vanish, not show up as an empty line before
  // "second".
  pipe.Write("\nsecond\r");
  EXPECT_EQ(reader.ReadLine(), "second");
  pipe.Write("third\n");
  EXPECT_EQ(reader.ReadLine(), "third");
}

TEST(LineReader, LfDroppedAfterCrEvenWhenReadByteByByte) {
  Pipe pipe;
  LineReader reader(pipe.ReadEnd());
  pipe.Write("k\r\nx");
  EXPECT_EQ(reader.ReadByte(true), 'k');
  const std::optional<char> end = reader.ReadByte(true);
  ASSERT_TRUE(end);
  EXPECT_TRUE(reader.EndsLine(*end));
  EXPECT_EQ(reader.ReadByte(true), 'x');
}

// While the terminal is switched for a hidden read, nothing past the current key may be taken
// from the input.
TEST(LineReader, OneAtATimeLeavesTheRestInTheFile) {
  Pipe pipe;
  LineReader reader(pipe.ReadEnd());
  pipe.Write("ab");
  EXPECT_EQ(reader.ReadByte(/*oneAtATime=*/true), 'a');
  char rest[4];
  // Room for four bytes, yet one arrives. Had the reader taken 'b' too, this read would block.
  EXPECT_EQ(::read(pipe.ReadEnd(), rest, sizeof rest), 1);
  EXPECT_EQ(rest[0], 'b');
}

}  // namespace
}  // namespace tarvish::cli
