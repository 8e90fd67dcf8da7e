// The history file and the history kept in it: what paths are refused and why, what is read,
// and two consoles that write to one file at once.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "History.h"
#include "HistoryFile.h"
#include "HistoryFolder.h"

namespace tarvish::cli {
namespace {

using tarvish::testing::FileText;
using tarvish::testing::HistoryFolder;
using tarvish::testing::PrintTo;

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  { std::ofstream(path, std::ios::binary) << text; }
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct RefusalCase {
  const char* name;
  // Makes what stands at `path` in the folder; may skip the test.
  std::function<void(const HistoryFolder&, const std::string& path)> make;
  std::string why;        // the message after the path
  bool lockFile = false;  // the lock file is refused, not the history file
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Each refusal says why, and the file it would have read or written, through a link or not,
// stays as it was (a dangling link's target is not made).
TEST_P(RefusalTest, SaysWhyAndTouchesNothing) {
  const HistoryFolder folder;
  const std::string target = folder.File("target");
  WriteFile(target, "SET password hunter2\n", 0600);
  const std::string path = folder.File("history");
  GetParam().make(folder, path);
  if (::testing::Test::IsSkipped()) return;
  try {
    HistoryFile file(path);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), (GetParam().lockFile ? "History lock file " + path + ".lock"
                                                 : "History file " + path) +
                                GetParam().why);
  }
  EXPECT_EQ(FileText(target), "SET password hunter2\n");
  EXPECT_NE(::access(folder.File("nowhere").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    ::testing::Values(
        RefusalCase{"AnotherOwner",
                    [](const HistoryFolder&, const std::string& path) {
                      if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
                      WriteFile(path, "GET a\n", 0600);
                      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                    },
                    " belongs to another user (uid 65534); only a file of your own is used"},
        RefusalCase{"SymbolicLink",
                    [](const HistoryFolder& folder, const std::string& path) {
                      ASSERT_EQ(::symlink(folder.File("target").c_str(), path.c_str()), 0);
                    },
                    " is a symbolic link; give the path of the file itself"},
        RefusalCase{"DanglingSymbolicLink",
                    [](const HistoryFolder& folder, const std::string& path) {
                      ASSERT_EQ(::symlink(folder.File("nowhere").c_str(), path.c_str()), 0);
                    },
                    " is a symbolic link; give the path of the file itself"},
        RefusalCase{"HardLink",
                    [](const HistoryFolder& folder, const std::string& path) {
                      ASSERT_EQ(::link(folder.File("target").c_str(), path.c_str()), 0);
                    },
                    " has 2 links (a hard link); only a file with one link is used"},
        RefusalCase{"Fifo",
                    [](const HistoryFolder&, const std::string& path) {
                      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                    },
                    " is a FIFO, not a regular file"},
        RefusalCase{"Folder",
                    [](const HistoryFolder&, const std::string& path) {
                      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                    },
                    " is a folder, not a regular file"},
        RefusalCase{
            "WideMode",
            [](const HistoryFolder&, const std::string& path) { WriteFile(path, "GET a\n", 0666); },
            " may be read or written by other users (mode 0666); make it 0600 to use it"},
        RefusalCase{
            "GroupRead",
            [](const HistoryFolder&, const std::string& path) { WriteFile(path, "GET a\n", 0640); },
            " may be read or written by other users (mode 0640); make it 0600 to use it"},
        RefusalCase{
            "OthersWrite",
            [](const HistoryFolder&, const std::string& path) { WriteFile(path, "GET a\n", 0602); },
            " may be read or written by other users (mode 0602); make it 0600 to use it"},
        RefusalCase{"LockFileLink",
                    [](const HistoryFolder& folder, const std::string& path) {
                      ASSERT_EQ(::symlink(folder.File("target").c_str(), (path + ".lock").c_str()),
                                0);
                    },
                    " is a symbolic link; give the path of the file itself", true},
        RefusalCase{"LockFileOthersMayRead",
                    [](const HistoryFolder&, const std::string& path) {
                      WriteFile(path + ".lock", "", 0644);
                    },
                    " may be read or written by other users (mode 0644); make it 0600 to use it",
                    true}),
    tarvish::testing::CaseName());

// A file that does not exist is made with mode 0600 whatever the umask, and so is its lock file.
TEST(HistoryFile, MakesAMissingFileForItsOwnerOnly) {
  const HistoryFolder folder;
  const std::string path = folder.File("history");
  const mode_t before = ::umask(0);
  {
    HistoryFile file(path);
    EXPECT_TRUE(file.Loaded().empty());
    file.Append("SET a 1", History::kMaxLines);
  }
  ::umask(before);
  for (const std::string& made : {path, path + ".lock"}) {
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 07777, 0600U) << made;
  }
  EXPECT_EQ(FileText(path), "SET a 1\n");
}

// A file saved with CR LF line ends reads as the same lines; an empty line and a last line
// without its end are read too, and the next entry starts a line of its own.
TEST(HistoryFile, ReadsCrLfLinesAsTheSameLines) {
  const HistoryFolder folder;
  const std::string path = folder.File("history");
  WriteFile(path, "SET a 1\r\n\r\nGET a\r\nPING", 0600);
  HistoryFile file(path);
  EXPECT_EQ(file.Loaded(), (std::vector<std::string>{"SET a 1", "GET a", "PING"}));
  file.Append("ECHO x", History::kMaxLines);
  EXPECT_EQ(FileText(path), "SET a 1\r\n\r\nGET a\r\nPING\nECHO x\n");
}

// The path is opened and checked again for every entry: a link put in its place later is
// refused too, and the file it points to stays as it was.
TEST(HistoryFile, ChecksThePathAgainForEveryEntry) {
  const HistoryFolder folder;
  const std::string path = folder.File("history");
  const std::string target = folder.File("target");
  WriteFile(target, "SET password hunter2\n", 0600);
  HistoryFile file(path);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  try {
    file.Append("GET a", History::kMaxLines);
    ADD_FAILURE() << "appended through a link";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(),
              "History file " + path + " is a symbolic link; give the path of the file itself");
  }
  EXPECT_EQ(FileText(target), "SET password hunter2\n");
}

// The history of one console kept in the file at `path`.
std::unique_ptr<History> Console(const std::string& path) {
  auto history = std::make_unique<History>();
  history->KeepIn(std::make_unique<HistoryFile>(path));
  EXPECT_FALSE(history->TakeFileFailure());
  return history;
}

std::string Lines(const std::string& prefix, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// Two consoles on one full file, taking turns: each trim keeps the lines the other appended
// since it read the file, and the file holds the newest kMaxLines of them all.
TEST(HistoryFile, TwoConsolesTakingTurnsLoseNoLine) {
  const HistoryFolder folder;
  const std::string path = folder.File("history");
  WriteFile(path, Lines("GET old", 0, History::kMaxLines), 0600);
  const std::unique_ptr<History> first = Console(path);
  const std::unique_ptr<History> second = Console(path);
  std::string added;
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string line = "SET k" + std::to_string(i) + " v";
    (i % 2 == 0 ? *first : *second).Add(line);
    added += line + "\n";
  }
  EXPECT_FALSE(first->TakeFileFailure());
  EXPECT_FALSE(second->TakeFileFailure());
  EXPECT_EQ(FileText(path), Lines("GET old", 10, History::kMaxLines) + added);
}

// Two consoles trimming the full file at the same time: no line of either is lost, and the file
// keeps the newest of the old ones.
TEST(HistoryFile, TwoConsolesTrimmingAtOnceLoseNoLine) {
  const HistoryFolder folder;
  const std::string path = folder.File("history");
  WriteFile(path, Lines("GET old", 0, History::kMaxLines), 0600);
  constexpr std::size_t kEach = 200;
  const std::unique_ptr<History> consoles[] = {Console(path), Console(path)};
  std::vector<std::thread> typing;
  for (std::size_t c = 0; c < 2; ++c) {
    typing.emplace_back([&consoles, c] {
      for (std::size_t i = 0; i < kEach; ++i) {
        consoles[c]->Add("SET c" + std::to_string(c) + "k" + std::to_string(i) + " v");
      }
    });
  }
  for (std::thread& thread : typing) thread.join();
  for (const auto& console : consoles) EXPECT_FALSE(console->TakeFileFailure());
  const std::string text = FileText(path);
  EXPECT_EQ(text.substr(0, text.find("SET ")), Lines("GET old", 2 * kEach, History::kMaxLines));
  // Each console's lines are all there, in the order it added them.
  for (std::size_t c = 0; c < 2; ++c) {
    std::string own;
    std::size_t at = 0;
    const std::string prefix = "SET c" + std::to_string(c) + "k";
    while ((at = text.find(prefix, at)) != std::string::npos) {
      const std::size_t end = text.find('\n', at);
      own += text.substr(at, end + 1 - at);
      at = end;
    }
    std::string expected;
    for (std::size_t i = 0; i < kEach; ++i) expected += prefix + std::to_string(i) + " v\n";
    EXPECT_EQ(own, expected) << c;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            static_cast<std::ptrdiff_t>(History::kMaxLines));
}

}  // namespace
}  // namespace tarvish::cli
