// Each reason code produced by a real fault, on both faces: the C++ exception sorted by
// ErrorCodeOf, and NativeGetLastErrorCode after the C function that met the same fault.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <tarvish.h>
#include <tarvish/Errors.h>
#include <tarvish/TarvishClient.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "LoopbackPorts.h"
#include "NativeRender.h"

namespace tarvish::testing {
namespace {

using namespace std::chrono_literals;
using tarvish::testing::PrintTo;

// The first label is longer than a DNS label may be, under the reserved .invalid domain: the
// resolver fails without sending a query anywhere.
constexpr const char* kUnresolvable =
    "a-label-longer-than-sixty-three-bytes-so-that-no-dns-query-can-be-built.invalid";

// For faults that send nothing: the server answers DestroyClient's QUIT.
const std::vector<Step> kAnswersQuit = {Step::Lines(1), Step::Send("+OK\r\n")};

using CppWork = std::function<void(TarvishClient&)>;
using CWork = std::function<void(void*)>;

// A fault on a client of the fake server: what the C++ face does, what the C face does.
struct FaultCase {
  const char* name;
  std::int32_t code;
  std::vector<Step> script;
  CppWork cpp;  // null: the reason exists on the C face only
  CWork c;
};

// The code of the C calls on a client of the server, read before DestroyClient (which, like
// every call that does not fail, clears it); the message must be there too.
std::int32_t CodeOfCCalls(std::uint16_t port, const CWork& work) {
  void* client = CreateClient(nullptr, port);
  EXPECT_NE(client, nullptr);
  work(client);
  const std::int32_t code = NativeGetLastErrorCode();
  EXPECT_NE(Render(NativeGetLastError()), "NULL");
  DestroyClient(client);
  return code;
}

class ErrorCodes : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ErrorCodes, AreTheSameOnBothFaces) {
  const FaultCase& f = GetParam();
  if (f.cpp) {
    FakeServer server(f.script);
    TarvishClient client("127.0.0.1", server.Port());
    try {
      f.cpp(client);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
      EXPECT_EQ(static_cast<std::int32_t>(ErrorCodeOf(error)), f.code) << error.what();
    }
  }
  FakeServer server(f.script);
  EXPECT_EQ(CodeOfCCalls(server.Port(), f.c), f.code);
}

INSTANTIATE_TEST_SUITE_P(
    RealFaults, ErrorCodes,
    ::testing::Values(FaultCase{"CommandTimeOut",
                                TARVISH_ERROR_TIMEOUT,
                                {Step::Lines(1), Step::Silent()},
                                [](TarvishClient& c) {
                                  c.SetCommandTimeout(50ms);
                                  c.StringGet("k");
                                },
                                [](void* h) {
                                  NativeSetCommandTimeout(h, 50);
                                  NativeStringGet(h, "k");
                                }},
                      FaultCase{"ConnectionReset",
                                TARVISH_ERROR_CONNECTION_CLOSED,
                                {Step::Lines(1), Step::Reset()},
                                [](TarvishClient& c) { c.StringGet("k"); },
                                [](void* h) { NativeStringGet(h, "k"); }},
                      FaultCase{"ConnectionClosedBeforeTheReply",
                                TARVISH_ERROR_CONNECTION_CLOSED,
                                {Step::Lines(1), Step::Close()},
                                [](TarvishClient& c) { c.StringGet("k"); },
                                [](void* h) { NativeStringGet(h, "k"); }},
                      FaultCase{"NotConnectedAfterAFailure",
                                TARVISH_ERROR_NOT_CONNECTED,
                                {Step::Lines(1), Step::Reset()},
                                [](TarvishClient& c) {
                                  EXPECT_ANY_THROW(c.StringGet("k"));
                                  c.StringGet("k");
                                },
                                [](void* h) {
                                  NativeStringGet(h, "k");
                                  NativeStringGet(h, "k");
                                }},
                      FaultCase{"LyingHeader", TARVISH_ERROR_PROTOCOL, Exchange(1, "$-5\r\n"),
                                [](TarvishClient& c) { c.StringGet("k"); },
                                [](void* h) { NativeStringGet(h, "k"); }},
                      FaultCase{"CrInTheCommandName", TARVISH_ERROR_ARGUMENT, kAnswersQuit,
                                [](TarvishClient& c) { c.ExecuteCommand("s\ret", {"k"}); },
                                [](void* h) { NativeExecuteCommand(h, "s\ret", "k"); }},
                      FaultCase{"ReplyOverTheLimit", TARVISH_ERROR_REPLY_TOO_LARGE,
                                Exchange(1, "+123456789\r\n"),
                                [](TarvishClient& c) {
                                  c.SetMaxReplyBytes(4);
                                  c.StringGet("k");
                                },
                                [](void* h) {
                                  NativeSetMaxReplyBytes(h, 4);
                                  NativeStringGet(h, "k");
                                }},
                      FaultCase{"NegativeArgumentCount", TARVISH_ERROR_ARGUMENT, kAnswersQuit,
                                nullptr,
                                [](void* h) { NativeExecuteCommandArgv(h, "PING", nullptr, -1); }},
                      FaultCase{"UnknownHandle", TARVISH_ERROR_UNKNOWN_HANDLE, kAnswersQuit,
                                nullptr, [](void*) { NativeStringGet(nullptr, "k"); }}),
    CaseName());

// Lines queued before the connection was lost, or closed by Dispose, stay queued, and their
// flush fails for the connection's state, with nothing written: on both faces after a loss
// (the PING that bypassed the queue met a reset), on the C++ face after Dispose too (a C
// client is disposed only by DestroyClient, which ends its handle).
struct LostCase {
  const char* name;
  bool dispose;  // else the connection is lost
};
using tarvish::testing::PrintTo;

class QueuedAfterTheEnd : public ::testing::TestWithParam<LostCase> {};

TEST_P(QueuedAfterTheEnd, StaysQueuedAndItsFlushIsNotConnected) {
  const bool dispose = GetParam().dispose;
  const std::vector<Step> script = {Step::Lines(1),
                                    dispose ? Step::Send("+OK\r\n") : Step::Reset()};
  const std::string wire = dispose ? "QUIT\r\n" : "PING\r\n";
  {
    FakeServer server(script);
    TarvishClient client("127.0.0.1", server.Port());
    client.SetPipelineMode(true);
    client.ExecuteCommand("set", {"a", "1"});
    client.StringSet("b", "2");
    if (dispose) {
      client.Dispose();
    } else {
      EXPECT_THROW(client.ExecuteCommand("ping"), std::system_error);
    }
    EXPECT_EQ(client.GetQueuedCommandCount(), 2);
    try {
      client.ProcessCommandQueue();
      ADD_FAILURE() << "the flush of a closed connection gave a text";
    } catch (const std::exception& error) {
      EXPECT_EQ(ErrorCodeOf(error), ErrorCode::kNotConnected);
      EXPECT_STREQ(error.what(), "Not connected to server");
    }
    EXPECT_EQ(client.GetQueuedCommandCount(), 2);
    EXPECT_THROW(client.ExecuteCommand("set", {"c", "3"}), NotConnectedError);
    client.Dispose();
    EXPECT_EQ(client.GetQueuedCommandCount(), 2);
    if (dispose) {
      EXPECT_TRUE(server.WaitForPeerClose());
    }
    EXPECT_EQ(server.WaitForClose(), wire);
  }
  if (dispose) {
    // An empty queue needs no connection: the empty text, nothing written.
    FakeServer server({Step::Lines(1), Step::Send("+OK\r\n")});
    TarvishClient client("127.0.0.1", server.Port());
    client.Dispose();
    EXPECT_EQ(client.ProcessCommandQueue(), "");
    EXPECT_TRUE(server.WaitForPeerClose());
    EXPECT_EQ(server.Received(), "QUIT\r\n");
    return;
  }
  FakeServer server(script);
  void* client = CreateClient(nullptr, server.Port());
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(NativeSetPipelineMode(client, true));
  NativeStringSet(client, "a", "1");  // queued
  EXPECT_EQ(Render(NativeExecuteCommand(client, "ping", nullptr)), "NULL");
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_CONNECTION_CLOSED);
  EXPECT_EQ(Render(NativeFlushPipeline(client)), "NULL");
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_NOT_CONNECTED);
  EXPECT_EQ(Render(NativeGetLastError()), "\"Not connected to server\"");
  EXPECT_EQ(NativeGetQueuedCommandCount(client), 1);
  DestroyClient(client);
  EXPECT_EQ(server.WaitForClose(), wire);
}

INSTANTIATE_TEST_SUITE_P(Table, QueuedAfterTheEnd,
                         ::testing::Values(LostCase{"AfterALoss", false},
                                           LostCase{"AfterDispose", true}),
                         CaseName());

// The system errors that the socket calls meet, sorted by their errno: a peer that went away
// is the connection's end, whichever of the two the kernel reports.
TEST(ErrorCodes, OfSystemErrorsFollowTheirErrno) {
  struct Case {
    int value;
    ErrorCode code;
  };
  for (const Case& c :
       {Case{EPIPE, ErrorCode::kConnectionClosed}, Case{ECONNRESET, ErrorCode::kConnectionClosed},
        Case{ECONNABORTED, ErrorCode::kConnectionClosed}, Case{ETIMEDOUT, ErrorCode::kTimeout},
        Case{ECONNREFUSED, ErrorCode::kConnectionRefused}, Case{EINTR, ErrorCode::kInterrupted},
        Case{EBADF, ErrorCode::kSystemError}}) {
    const std::system_error error(c.value, std::system_category(), "Failed to write to server");
    EXPECT_EQ(ErrorCodeOf(error), c.code) << std::strerror(c.value);
  }
}

// Connecting fails before any client exists.
TEST(ConnectErrorCodes, AreTheSameOnBothFaces) {
  const RefusingPort refusing;
  struct Case {
    const char* host;
    std::uint16_t port;
    std::int32_t code;
  };
  for (const Case& c : {Case{"127.0.0.1", refusing.Port(), TARVISH_ERROR_CONNECTION_REFUSED},
                        Case{kUnresolvable, 6379, TARVISH_ERROR_NAME_RESOLUTION}}) {
    SCOPED_TRACE(c.host);
    try {
      TarvishClient client(c.host, c.port);
      ADD_FAILURE() << "connected";
    } catch (const std::exception& error) {
      EXPECT_EQ(static_cast<std::int32_t>(ErrorCodeOf(error)), c.code) << error.what();
    }
    EXPECT_EQ(CreateClient(c.host, c.port), nullptr);
    EXPECT_EQ(NativeGetLastErrorCode(), c.code);
  }
}

// The readers of the last error and the free functions leave it as it is; a call that does not
// fail clears it.
TEST(ErrorCodes, StayUntilACallSucceeds) {
  FakeServer server({Step::Lines(1), Step::Send("+OK\r\n")});
  void* client = CreateClient(nullptr, server.Port());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_OK);
  EXPECT_EQ(NativeListLength(nullptr, "k"), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_UNKNOWN_HANDLE);
    EXPECT_EQ(Render(NativeGetLastError()), "\"No client has this handle\"");
    EXPECT_EQ(NativeGetVersionNumber(), TARVISH_VERSION_NUMBER);
    NativeFreeString(nullptr);
    NativeFreeStringList({nullptr, 0});
    NativeFreeDictionary({nullptr, 0});
  }
  EXPECT_EQ(NativeGetBatchSize(client), 1000);
  EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_OK);
  EXPECT_EQ(NativeGetLastError(), nullptr);
  DestroyClient(client);
}

TEST(VersionNumber, IsTheHeadersAndTheProjects) {
  EXPECT_EQ(NativeGetVersionNumber(), TARVISH_VERSION_NUMBER);
  EXPECT_EQ(TARVISH_VERSION_NUMBER, 10200);
}

}  // namespace
}  // namespace tarvish::testing
