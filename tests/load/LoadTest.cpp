// Many clients at once against one development server. Each thread has a client of its own,
// half of them through the C interface and half through the C++ class, and runs a fixed mix of
// commands in phases: typed calls, raw commands, and pipeline batches of several sizes. Every
// reply is checked; afterwards a separate client reads back what every thread stored.
//
// Size: --threads=N and --commands=N (commands per thread), or the environment variables
// TARVISH_LOAD_THREADS and TARVISH_LOAD_COMMANDS; 64 threads of 10,000 commands by default.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <tarvish/TarvishClient.h>

#include "DevServer.h"
#include "LoadClients.h"
#include "SizeKnob.h"

namespace tarvish::testing {
namespace {

struct LoadSize {
  int threads = 64;
  int commands = 10000;
};

constexpr int kPhaseLength = 200;
constexpr int kStringKeys = 64;
constexpr int kHashFields = 32;
constexpr std::int32_t kBatchSizes[] = {1, 3, 16, 50, 200};
constexpr std::string_view kQueued = "+QUEUED\r\n";
constexpr std::string_view kPong = "+PONG\r\n";

// What one thread stored, as the server must hold it afterwards.
struct Stored {
  std::map<std::string, std::string> strings;
  std::vector<std::string> list;
  std::vector<std::pair<std::string, std::string>> hash;  // in first-insertion order
};

struct Command {
  enum class Kind { Set, Get, RightPush, HashSet, Delete };
  Kind kind;
  std::string name;
  std::vector<std::string> args;
  std::string reply;  // exactly what the server must answer

  std::string Text() const {
    std::string text = name;
    for (const std::string& arg : args) text += " " + arg;
    return text;
  }
};

// The replies a client must read, compared byte for byte with what its reads gave, wherever
// the reads happen to cut them.
class ReplyStream {
 public:
  void Expect(std::string_view replies) {
    expected_ += replies;
    Compare();
  }
  void Received(std::string_view text) {
    received_ += text;
    Compare();
  }
  // Replies still on their way.
  bool Behind() const { return !expected_.empty(); }
  const std::string& Problem() const { return problem_; }

 private:
  void Compare() {
    const std::size_t common = std::min(expected_.size(), received_.size());
    if (problem_.empty() && expected_.compare(0, common, received_, 0, common) != 0) {
      problem_ = "reply bytes from " + std::to_string(offset_) + " differ: expected \"" +
                 expected_.substr(0, 80) + "\", read \"" + received_.substr(0, 80) + "\"";
    }
    expected_.erase(0, common);
    received_.erase(0, common);
    offset_ += common;
    if (problem_.empty() && !received_.empty()) {
      problem_ = "read bytes that no command asked for: \"" + received_.substr(0, 80) + "\"";
    }
  }

  std::string expected_;
  std::string received_;
  std::uint64_t offset_ = 0;
  std::string problem_;
};

class Worker {
 public:
  Worker(int id, LoadClient& client, int commands)
      : id_(id),
        prefix_("t" + std::to_string(id) + ":"),
        client_(client),
        commands_(commands),
        random_(static_cast<std::uint32_t>(id) + 1) {}

  // Runs every command; returns the first problem, or the empty text.
  std::string Run();
  const Stored& Result() const { return stored_; }

 private:
  enum class Phase { Pipeline, Raw, Typed };

  Command Next(bool typed);
  void RunPipeline(int count, std::int32_t batchSize, bool leaveQueued);
  void RunRaw(int count);
  void RunTyped(int count);
  void Drain();
  void Fail(const std::string& problem) {
    if (problem_.empty()) problem_ = problem;
  }
  std::string Where(const Command& command) const {
    return "command " + std::to_string(issued_) + " (" + command.Text() + ")";
  }

  int id_;
  std::string prefix_;
  LoadClient& client_;
  int commands_;
  int issued_ = 0;
  std::minstd_rand random_;
  Stored stored_;
  ReplyStream stream_;
  std::string pending_;  // the replies of the lines waiting in the client's queue
  std::string problem_;
};

// The next command of the mix, with the reply the server must give; the model is updated as
// the server will be.
Command Worker::Next(bool typed) {
  ++issued_;
  const std::uint32_t draw = random_();
  const std::string serial = std::to_string(id_) + "." + std::to_string(issued_);
  const std::string key = prefix_ + "s" + std::to_string(draw / 8 % kStringKeys);
  switch (draw % 5) {
    case 0: {
      // Typed calls take any value; a blank and an apostrophe make the client quote it.
      const std::string value = typed && issued_ % 4 == 0 ? "it's v" + serial : "v" + serial;
      stored_.strings[key] = value;
      return {Command::Kind::Set, "SET", {key, value}, "+OK\r\n"};
    }
    case 1: {
      const auto found = stored_.strings.find(key);
      return {Command::Kind::Get,
              "GET",
              {key},
              found == stored_.strings.end() ? "$-1\r\n" : "+" + found->second + "\r\n"};
    }
    case 2: {
      stored_.list.push_back("e" + serial);
      return {Command::Kind::RightPush,
              "RPUSH",
              {prefix_ + "list", stored_.list.back()},
              ":" + std::to_string(stored_.list.size()) + "\r\n"};
    }
    case 3: {
      const std::string field = "f" + std::to_string(draw / 8 % kHashFields);
      const std::string value = "h" + serial;
      auto slot = std::find_if(stored_.hash.begin(), stored_.hash.end(),
                               [&](const auto& entry) { return entry.first == field; });
      const bool added = slot == stored_.hash.end();
      if (added) {
        stored_.hash.emplace_back(field, value);
      } else {
        slot->second = value;
      }
      return {Command::Kind::HashSet,
              "HSET",
              {prefix_ + "hash", field, value},
              added ? ":1\r\n" : ":0\r\n"};
    }
    default: {
      const bool existed = stored_.strings.erase(key) > 0;
      return {Command::Kind::Delete, "DEL", {key}, existed ? ":1\r\n" : ":0\r\n"};
    }
  }
}

std::string Worker::Run() {
  int phase = 0;
  for (int done = 0; done < commands_ && problem_.empty(); ++phase) {
    const int count = std::min(kPhaseLength, commands_ - done);
    done += count;
    switch (static_cast<Phase>(phase % 3)) {
      case Phase::Pipeline: {
        const std::int32_t batch = kBatchSizes[phase / 3 % std::size(kBatchSizes)];
        // Every other time, lines left in the C++ client's queue go out with the first raw
        // command after pipeline mode was switched off.
        RunPipeline(count, batch, client_.QueueOutlivesPipelineMode() && phase / 3 % 2 == 1);
        break;
      }
      case Phase::Raw:
        RunRaw(count);
        Drain();  // typed calls read one reply each: nothing may be on its way
        break;
      case Phase::Typed:
        RunTyped(count);
        break;
    }
  }
  if (client_.Queued() > 0) {
    stream_.Expect(pending_);
    pending_.clear();
    stream_.Received(client_.Flush());
  }
  Drain();
  Fail(stream_.Problem());
  if (problem_.empty() && client_.Queued() != 0) Fail("commands left in the queue");
  return problem_;
}

void Worker::RunPipeline(int count, std::int32_t batchSize, bool leaveQueued) {
  client_.SetPipeline(true, batchSize);
  for (int i = 0; i < count; ++i) {
    // Now and then a PING, which passes the queue by and is answered at once.
    if (random_() % 16 == 0) {
      stream_.Expect(kPong);
      stream_.Received(client_.Execute("PING", {}));
    }
    const Command command = Next(false);
    pending_ += command.reply;
    const std::string text = client_.Execute(command.name, command.args);
    if (client_.Queued() > 0) {
      if (text != kQueued) Fail(Where(command) + " queued, but gave \"" + text + "\"");
    } else {
      stream_.Expect(pending_);
      pending_.clear();
      stream_.Received(text);
    }
  }
  if (!leaveQueued && client_.Queued() > 0) {
    stream_.Expect(pending_);
    pending_.clear();
    stream_.Received(client_.Flush());
  }
  client_.SetPipeline(false, batchSize);
  if (!leaveQueued) Drain();
}

void Worker::RunRaw(int count) {
  for (int i = 0; i < count; ++i) {
    const Command command = Next(false);
    // The first command may carry lines left queued by the pipeline phase before it.
    stream_.Expect(pending_ + command.reply);
    pending_.clear();
    stream_.Received(client_.Execute(command.name, command.args));
    if (client_.Queued() != 0) Fail(Where(command) + " left lines in the queue");
  }
}

void Worker::RunTyped(int count) {
  for (int i = 0; i < count; ++i) {
    const Command command = Next(true);
    const std::vector<std::string>& a = command.args;
    std::string got;
    std::string expected;
    switch (command.kind) {
      case Command::Kind::Set:
        got = client_.Set(a[0], a[1]) ? "true" : "false";
        expected = "true";
        break;
      case Command::Kind::Get:
        got = client_.Get(a[0]);
        expected =
            command.reply == "$-1\r\n" ? "" : command.reply.substr(1, command.reply.size() - 3);
        break;
      case Command::Kind::RightPush:
        got = std::to_string(client_.RightPush(a[0], a[1]));
        expected = command.reply.substr(1, command.reply.size() - 3);
        break;
      case Command::Kind::HashSet:
        got = client_.HashSet(a[0], a[1], a[2]) ? "true" : "false";
        expected = command.reply == ":1\r\n" ? "true" : "false";
        break;
      case Command::Kind::Delete:
        got = std::to_string(client_.Delete(a[0]));
        expected = command.reply.substr(1, command.reply.size() - 3);
        break;
    }
    if (got != expected) Fail(Where(command) + ": expected " + expected + ", got " + got);
  }
}

// PINGs until every reply expected so far has been read. A reply cut by a read leaves its
// rest for the next one; PINGs give those reads.
void Worker::Drain() {
  for (int i = 0; i < 100 && stream_.Behind(); ++i) {
    stream_.Expect(kPong);
    stream_.Received(client_.Execute("PING", {}));
  }
  if (stream_.Behind()) Fail("replies still outstanding after 100 PINGs");
}

// Reads back with a client of its own what one worker stored. Returns the first difference.
std::string Verify(TarvishClient& client, int id, const Stored& stored) {
  const std::string prefix = "t" + std::to_string(id) + ":";
  std::set<std::string> keys;
  for (int n = 0; n < kStringKeys; ++n) {
    const std::string key = prefix + "s" + std::to_string(n);
    const auto found = stored.strings.find(key);
    const std::string value = client.StringGet(key);
    if (value != (found == stored.strings.end() ? "" : found->second)) {
      return "GET " + key + " gave \"" + value + "\"";
    }
    if (found != stored.strings.end()) keys.insert(key);
  }
  const std::string list = prefix + "list";
  if (client.ListLength(list) != static_cast<std::int32_t>(stored.list.size())) {
    return "LLEN " + list + " is " + std::to_string(client.ListLength(list));
  }
  // In slices, so that every reply fits one read.
  for (std::size_t start = 0; start < stored.list.size(); start += 100) {
    const std::size_t end = std::min(start + 100, stored.list.size());
    const std::vector<std::string> slice = client.ListRange(list, static_cast<std::int32_t>(start),
                                                            static_cast<std::int32_t>(end - 1));
    if (!std::equal(slice.begin(), slice.end(), stored.list.begin() + std::ptrdiff_t(start),
                    stored.list.begin() + std::ptrdiff_t(end))) {
      return "LRANGE " + list + " " + std::to_string(start) + " differs";
    }
  }
  if (!stored.list.empty()) keys.insert(list);
  const std::string hash = prefix + "hash";
  const FieldMap fields = client.HashGetAll(hash);
  if (!std::equal(fields.begin(), fields.end(), stored.hash.begin(), stored.hash.end())) {
    return "HGETALL " + hash + " differs";
  }
  if (!stored.hash.empty()) keys.insert(hash);
  const std::vector<std::string> listed = client.Keys(prefix + "*");
  if (std::set<std::string>(listed.begin(), listed.end()) != keys || listed.size() != keys.size()) {
    return "KEYS " + prefix + "* lists " + std::to_string(listed.size()) + " keys, not " +
           std::to_string(keys.size());
  }
  return {};
}

class LoadTest : public ::testing::Test {
 public:
  explicit LoadTest(LoadSize size) : size_(size) {}

  void TestBody() override {
    DevServer server;
    const std::uint16_t port = server.Port();
    std::vector<std::string> problems(static_cast<std::size_t>(size_.threads));
    std::vector<Stored> stored(problems.size());
    std::vector<std::thread> threads;
    for (int id = 0; id < size_.threads; ++id) {
      threads.emplace_back([&, id] {
        const auto at = static_cast<std::size_t>(id);
        try {
          // Even threads go through the C interface, odd ones through the C++ class.
          const std::unique_ptr<LoadClient> client =
              id % 2 == 0 ? MakeNativeClient(port) : MakeClassClient(port);
          Worker worker(id, *client, size_.commands);
          problems[at] = worker.Run();
          stored[at] = worker.Result();
        } catch (const std::exception& error) {
          problems[at] = std::string("failed: ") + error.what();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int id = 0; id < size_.threads; ++id) {
      EXPECT_EQ(problems[static_cast<std::size_t>(id)], "")
          << "thread " << id << (id % 2 == 0 ? " (C interface)" : " (C++ class)");
    }

    TarvishClient checker("127.0.0.1", port);
    for (int id = 0; id < size_.threads; ++id) {
      EXPECT_EQ(Verify(checker, id, stored[static_cast<std::size_t>(id)]), "") << "thread " << id;
    }
    checker.Dispose();
  }

 private:
  LoadSize size_;
};

}  // namespace
}  // namespace tarvish::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using tarvish::testing::SizeKnob;
  const tarvish::testing::LoadSize size{
      SizeKnob(argc, argv, "threads", "TARVISH_LOAD_THREADS", 64),
      SizeKnob(argc, argv, "commands", "TARVISH_LOAD_COMMANDS", 10000)};
  const std::string name =
      std::to_string(size.threads) + "ThreadsOf" + std::to_string(size.commands) + "Commands";
  ::testing::RegisterTest(
      "Load", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
      [size]() -> ::testing::Test* { return new tarvish::testing::LoadTest(size); });
  return RUN_ALL_TESTS();
}
