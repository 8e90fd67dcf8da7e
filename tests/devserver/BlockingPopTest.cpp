// BLPOP and BRPOP on the development server: an element at once when a list has one, else a
// wait that a push from another client ends, first come first served, or that runs out with
// the null array; the lines sent behind a waiting command are answered after it.
#include <string>

#include <gtest/gtest.h>

#include "DevServer.h"
#include "RawConnection.h"

namespace tarvish::testing {
namespace {

class BlockingPop : public ::testing::Test {
 protected:
  DevServer server_;
};

TEST_F(BlockingPop, TakesAnElementAtOnceOrRefusesItsArguments) {
  RawConnection c(server_.Port());
  ASSERT_EQ(c.Exchange("RPUSH a x y z"), ":3\r\n");
  ASSERT_EQ(c.Exchange("SET s v"), "+OK\r\n");
  struct Case {
    const char* line;
    const char* reply;
  };
  for (const Case& t : {
           Case{"BLPOP none a 1", "*2\r\n+a\r\n+x\r\n"},
           Case{"brpop a 0", "*2\r\n+a\r\n+z\r\n"},
           Case{"BLPOP a 0.5", "*2\r\n+a\r\n+y\r\n"},
           Case{"LLEN a", ":0\r\n"},
           Case{"BLPOP s 1", "-WRONGTYPE Operation against a key holding the wrong kind of value\r\n"},
           Case{"BLPOP a soon", "-ERR timeout is not a float or out of range\r\n"},
           Case{"BLPOP a -1", "-ERR timeout is negative\r\n"},
           Case{"BLPOP a", "-ERR wrong number of arguments for 'blpop' command\r\n"},
       }) {
    EXPECT_EQ(c.Exchange(t.line), t.reply) << t.line;
  }
}

TEST_F(BlockingPop, WaitThatRunsOutIsTheNullArrayAndTheLinesBehindItFollow) {
  RawConnection c(server_.Port());
  c.Send("BRPOP k 0.05\r\nPING\r\n");
  EXPECT_EQ(c.ReadReplies(2), "*-1\r\n+PONG\r\n");
}

TEST_F(BlockingPop, PushesWakeTheWaitersInTheOrderTheyCame) {
  RawConnection first(server_.Port());
  RawConnection second(server_.Port());
  RawConnection third(server_.Port());
  RawConnection pusher(server_.Port());
  // Each PING is answered once the command after it, read with it, has begun to wait.
  first.Send("PING\r\nBLPOP q 0\r\nLLEN q\r\n");
  ASSERT_EQ(first.ReadReplies(1), "+PONG\r\n");
  second.Send("PING\r\nBRPOP other q 0\r\n");
  ASSERT_EQ(second.ReadReplies(1), "+PONG\r\n");
  third.Send("PING\r\nBLPOP q 0\r\n");
  ASSERT_EQ(third.ReadReplies(1), "+PONG\r\n");
  // Two elements for three waiters: the first two get one each, the first's next line runs
  // before the second is served, and the third waits on.
  EXPECT_EQ(pusher.Exchange("RPUSH q 1 2"), ":2\r\n");
  EXPECT_EQ(first.ReadReplies(2), "*2\r\n+q\r\n+1\r\n:1\r\n");
  EXPECT_EQ(second.ReadReplies(1), "*2\r\n+q\r\n+2\r\n");
  EXPECT_EQ(pusher.Exchange("LPUSH q 3"), ":1\r\n");
  EXPECT_EQ(third.ReadReplies(1), "*2\r\n+q\r\n+3\r\n");
  EXPECT_EQ(pusher.Exchange("LLEN q"), ":0\r\n");
}

TEST_F(BlockingPop, AWaiterThatLeftGetsNothing) {
  {
    RawConnection gone(server_.Port());
    gone.Send("PING\r\nBLPOP q 0\r\n");
    ASSERT_EQ(gone.ReadReplies(1), "+PONG\r\n");
  }
  RawConnection waiting(server_.Port());
  waiting.Send("PING\r\nBLPOP q 0\r\n");
  ASSERT_EQ(waiting.ReadReplies(1), "+PONG\r\n");
  RawConnection pusher(server_.Port());
  EXPECT_EQ(pusher.Exchange("RPUSH q v"), ":1\r\n");
  EXPECT_EQ(waiting.ReadReplies(1), "*2\r\n+q\r\n+v\r\n");
}

}  // namespace
}  // namespace tarvish::testing
