// Values, lists, maps and keys from both reply forms a server may use ('+' lines and bulk
// strings), through the C++ class and through the C interface, against the scripted fake
// server: a bulk body is exactly the bytes its header counts (CR LF inside included), a nil is
// an empty text that keeps its place, nested arrays are flattened, and each value is decoded on
// its own (an ill-formed byte changes its length, not the values after it).

#include <gtest/gtest.h>
#include <tarvish.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/TarvishClient.h>
#include <tarvish/TextRules.h>

#include "CaseName.h"
#include "FakeServer.h"
#include "NativeRender.h"
#include "Show.h"

namespace tarvish::testing {
namespace {

using tarvish::testing::PrintTo;

enum class Operation { kStringGet, kListRange, kHashGetAll, kKeys };

struct FormCase {
  const char* name;
  Operation operation;
  std::string reply;
  std::string cpp;     // the C++ result, as Show renders it
  std::string native;  // the C result, as Render renders it
};

std::string CallCpp(Operation operation, TarvishClient& client) {
  switch (operation) {
    case Operation::kStringGet:
      return Show(client.StringGet("k"));
    case Operation::kListRange:
      return Show(client.ListRange("k", 0, -1));
    case Operation::kHashGetAll:
      return Show(client.HashGetAll("k"));
    case Operation::kKeys:
      return Show(client.Keys("*"));
  }
  return {};
}

std::string CallC(Operation operation, void* client) {
  switch (operation) {
    case Operation::kStringGet:
      return Render(NativeStringGet(client, "k"));
    case Operation::kListRange:
      return Render(NativeListRange(client, "k", 0, -1));
    case Operation::kHashGetAll:
      return Render(NativeHashGetAll(client, "k"));
    case Operation::kKeys:
      return Render(NativeKeys(client, "*"));
  }
  return {};
}

class ReplyForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(ReplyForms, GiveTheSameResultsOnBothFaces) {
  const FormCase& c = GetParam();
  {
    FakeServer server(Exchange(1, c.reply));
    TarvishClient client("127.0.0.1", server.Port());
    EXPECT_EQ(CallCpp(c.operation, client), c.cpp);
  }
  // DestroyClient sends QUIT.
  FakeServer server({Step::Lines(1), Step::Send(c.reply), Step::Lines(1), Step::Send("+OK\r\n")});
  void* const client = CreateClient("127.0.0.1", server.Port());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(CallC(c.operation, client), c.native);
  DestroyClient(client);
}

// Collects what ListRangeInto gives; throws at element `failAt` (none when negative).
class CollectingSink final : public ElementSink {
 public:
  explicit CollectingSink(int failAt = -1) : failAt_(failAt) {}
  void Count(std::size_t count) override {
    ++counts;
    counted = count;
  }
  void Element(std::string_view element) override {
    if (static_cast<int>(elements.size()) == failAt_) throw std::runtime_error("sink failed");
    elements.emplace_back(element);
  }
  int counts = 0;
  std::size_t counted = 0;
  std::vector<std::string> elements;

 private:
  int failAt_;
};

// The elements as views: those ListRange gives, counted first. A sink that throws passes its
// error on, and the connection goes on with the next command.
class ListForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(ListForms, ListRangeIntoGivesWhatListRangeGives) {
  const FormCase& c = GetParam();
  FakeServer server({Step::Lines(1), Step::Send(c.reply), Step::Lines(1), Step::Send(c.reply),
                     Step::Lines(1), Step::Send("+PONG\r\n")});
  TarvishClient client("127.0.0.1", server.Port());
  CollectingSink sink;
  client.ListRangeInto("k", 0, -1, sink);
  EXPECT_EQ(sink.counts, 1);
  EXPECT_EQ(sink.counted, sink.elements.size());
  EXPECT_EQ(Show(sink.elements), c.cpp);
  CollectingSink failing(1);
  EXPECT_THROW(client.ListRangeInto("k", 0, -1, failing), std::runtime_error);
  EXPECT_EQ(client.ExecuteCommand("PING"), "+PONG\r\n");
}

// The ListRange case of a list of `elements`, in '+' lines or in bulk strings.
FormCase ListCase(const char* name, bool bulk, const std::vector<std::string>& elements) {
  FormCase c{name, Operation::kListRange, "*" + std::to_string(elements.size()) + "\r\n", "[", "["};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string& element = elements[i];
    c.reply += bulk ? "$" + std::to_string(element.size()) + "\r\n" + element + "\r\n"
                    : "+" + element + "\r\n";
    c.cpp += (i > 0 ? ", " : "") + element;
    c.native += (i > 0 ? "," : "") + element;
  }
  c.cpp += "]";
  c.native += "]";
  return c;
}

// A list of elements of every length from 0 to 20 and back to 0, each of its own bytes, in '+'
// lines or in bulk strings: elements that fit a short string and those that do not, and
// elements so near the end of the reply that fewer than sixteen bytes follow their start.
FormCase EveryLengthCase(const char* name, bool bulk) {
  std::vector<std::string> elements;
  for (int n = 0; n <= 40; ++n) {
    const int length = n <= 20 ? n : 40 - n;
    std::string element;
    for (int i = 0; i < length; ++i) element.push_back(static_cast<char>('a' + (n + i) % 26));
    elements.push_back(element);
  }
  return ListCase(name, bulk, elements);
}

// A list of a long element, one of `length` bytes and an empty one: the element of `length`
// bytes begins 14 or 15 bytes before the end of the reply, on either side of the last place from
// which fifteen bytes can be read.
FormCase NearTheEndCase(const char* name, bool bulk, std::size_t length) {
  return ListCase(name, bulk, {std::string(20, 'x'), std::string(length, 'y'), ""});
}

const std::vector<FormCase>& FormCases() {
  static const std::vector<FormCase> cases{
      EveryLengthCase("PlusElementsOfEveryLength", false),
      EveryLengthCase("BulkElementsOfEveryLength", true),
      NearTheEndCase("PlusElementFifteenBytesBeforeTheEnd", false, 10),
      NearTheEndCase("PlusElementFourteenBytesBeforeTheEnd", false, 9),
      NearTheEndCase("BulkElementFifteenBytesBeforeTheEnd", true, 7),
      NearTheEndCase("BulkElementFourteenBytesBeforeTheEnd", true, 6),
      FormCase{"PlusValue", Operation::kStringGet, "+hello\r\n", "\"hello\"", "\"hello\""},
      FormCase{"BulkValue", Operation::kStringGet, "$5\r\nhello\r\n", "\"hello\"", "\"hello\""},
      FormCase{"PlusEmptyValue", Operation::kStringGet, "+\r\n", "\"\"", "\"\""},
      FormCase{"BulkEmptyValue", Operation::kStringGet, "$0\r\n\r\n", "\"\"", "\"\""},
      FormCase{"BulkValueHoldingCrLf", Operation::kStringGet, "$6\r\na\r\n+b\r\r\n",
               "\"a\\r\\n+b\\r\"", "\"a\r\n+b\r\""},
      FormCase{"Nil", Operation::kStringGet, "$-1\r\n", "\"\"", "\"\""},
      FormCase{"BulkValueWithAnIllFormedByte", Operation::kStringGet,
               "$3\r\na\xff"
               "b\r\n",
               "\"a\\xef\\xbf\\xbd"
               "b\"",
               "\"a\xef\xbf\xbd"
               "b\""},
      // Decoding makes the body longer: only the bytes as they came tell where it ends.
      FormCase{"BulkValueWithAnIllFormedByteAndCrLf", Operation::kStringGet, "$5\r\na\xff\r\nb\r\n",
               "\"a\\xef\\xbf\\xbd\\r\\nb\"", "\"a\xef\xbf\xbd\r\nb\""},
      FormCase{"BulkElementWithAnIllFormedByteAndCrLf", Operation::kListRange,
               "*2\r\n$5\r\na\xff\r\nb\r\n$1\r\nc\r\n", "[a\\xef\\xbf\\xbd\\r\\nb, c]",
               "[a\xef\xbf\xbd\r\nb,c]"},
      FormCase{"PlusElements", Operation::kListRange, "*3\r\n+a\r\n+\r\n+c\r\n", "[a, , c]",
               "[a,,c]"},
      FormCase{"BulkElementsWithNilEmptyAndCrLf", Operation::kListRange,
               "*4\r\n$1\r\na\r\n$-1\r\n$0\r\n\r\n$4\r\nb\r\nc\r\n", "[a, , , b\\r\\nc]",
               "[a,,,b\r\nc]"},
      FormCase{"NestedArraysAreFlattened", Operation::kListRange,
               "*4\r\n*2\r\n$1\r\nx\r\n:5\r\n+y\r\n*-1\r\n*1\r\n$1\r\nz\r\n", "[x, y, z]",
               "[x,y,z]"},
      FormCase{"BulkElementsDecodedOneByOne", Operation::kListRange,
               "*2\r\n$1\r\n\xff\r\n$1\r\nb\r\n", "[\\xef\\xbf\\xbd, b]", "[\xef\xbf\xbd,b]"},
      FormCase{"PlusPairs", Operation::kHashGetAll, "*4\r\n+name\r\n+Ann\r\n+age\r\n+7\r\n",
               "{name: Ann, age: 7}", "{name=Ann,age=7}"},
      FormCase{"BulkPairs", Operation::kHashGetAll,
               "*4\r\n$4\r\nname\r\n$3\r\nAnn\r\n$4\r\nnote\r\n$4\r\na\r\nb\r\n",
               "{name: Ann, note: a\\r\\nb}", "{name=Ann,note=a\r\nb}"},
      FormCase{"BulkPairsWithANilValue", Operation::kHashGetAll,
               "*4\r\n$1\r\na\r\n$-1\r\n$1\r\nb\r\n$1\r\n2\r\n", "{a: , b: 2}", "{a=,b=2}"},
      FormCase{"BulkPairsDecodedOneByOne", Operation::kHashGetAll,
               "*4\r\n$1\r\n\xff\r\n$2\r\nv1\r\n$1\r\nk\r\n$2\r\nv2\r\n",
               "{\\xef\\xbf\\xbd: v1, k: v2}", "{\xef\xbf\xbd=v1,k=v2}"},
      FormCase{"PlusKeys", Operation::kKeys, "+a\nb c\r\n", "[a, b c]", "\"a\nb c\""},
      FormCase{"ArrayOfBulkKeys", Operation::kKeys, "*2\r\n$1\r\na\r\n$3\r\nb c\r\n", "[a, b c]",
               "\"a\nb c\""},
      FormCase{"EmptyArrayOfKeys", Operation::kKeys, "*0\r\n", "[]", "NULL"}};
  return cases;
}

std::vector<FormCase> ListCases() {
  std::vector<FormCase> lists;
  for (const FormCase& c : FormCases()) {
    if (c.operation == Operation::kListRange) lists.push_back(c);
  }
  return lists;
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyForms, ::testing::ValuesIn(FormCases()),
                         tarvish::testing::CaseName());
INSTANTIATE_TEST_SUITE_P(Table, ListForms, ::testing::ValuesIn(ListCases()),
                         tarvish::testing::CaseName());

// A batch of three GETs flushed, whose values hold CR LF and ill-formed bytes, cut apart by
// SplitReplies on both faces: the replies, exact, or a refusal when the decoded text no longer
// holds the bytes a header counts; never more or fewer replies than lines.
struct SplitCase {
  const char* name;
  std::string replies;  // the three replies as the server sends them
  std::string split;    // as Render shows NativeSplitReplies' list; "" when refused
};

class SplitOfABatch : public ::testing::TestWithParam<SplitCase> {};

const std::string kLost =
    "Cannot split the replies: the text no longer holds the bytes of the bulk string at byte ";

TEST_P(SplitOfABatch, IsExactOrRefused) {
  const SplitCase& c = GetParam();
  const std::vector<Step> script = {Step::Lines(3), Step::Send(c.replies), Step::Lines(1),
                                    Step::Send("+OK\r\n")};
  std::string text;
  {
    FakeServer server(script);
    TarvishClient client("127.0.0.1", server.Port());
    client.SetPipelineMode(true);
    for (const char* key : {"a", "b", "c"}) client.ExecuteCommand("GET", {key});
    text = client.ProcessCommandQueue();
    if (c.split.empty()) {
      try {
        const std::vector<std::string> replies = SplitReplies(text);
        ADD_FAILURE() << replies.size() << " replies";
      } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()).substr(0, kLost.size()), kLost) << error.what();
      }
    } else {
      std::string shown = "[";
      for (const std::string& reply : SplitReplies(text))
        shown += (shown.size() > 1 ? "," : "") + reply;
      EXPECT_EQ(shown + "]", c.split);
    }
  }
  FakeServer server(script);
  void* const client = CreateClient("127.0.0.1", server.Port());
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(NativeSetPipelineMode(client, true));
  for (const char* key : {"a", "b", "c"})
    NativeFreeString(NativeExecuteCommand(client, "GET", key));
  char* const flushed = NativeFlushPipeline(client);
  ASSERT_NE(flushed, nullptr);
  EXPECT_EQ(std::string(flushed), text);
  if (c.split.empty()) {
    EXPECT_EQ(Render(NativeSplitReplies(flushed)), "{NULL, 0}");
    EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_ERROR_ARGUMENT);
    EXPECT_EQ(Render(NativeGetLastError()).substr(0, kLost.size() + 1), '"' + kLost);
  } else {
    EXPECT_EQ(Render(NativeSplitReplies(flushed)), c.split);
    EXPECT_EQ(NativeGetLastErrorCode(), TARVISH_OK);
  }
  NativeFreeString(flushed);
  DestroyClient(client);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitOfABatch,
    ::testing::Values(
        SplitCase{"CrLfInsideValues", "$4\r\na\r\nb\r\n$2\r\n\r\n\r\n*1\r\n$3\r\n+x\n\r\n",
                  "[$4\r\na\r\nb\r\n,$2\r\n\r\n\r\n,*1\r\n$3\r\n+x\n\r\n]"},
        // The replaced byte makes the body longer, and its CR LF moves away from where its
        // count ends.
        SplitCase{"AnIllFormedByteAndCrLf", "$5\r\na\xff\r\nb\r\n+OK\r\n:1\r\n", ""},
        // The count ends on a CR LF inside the longer body, and the rest of it reads as a
        // reply of its own: only the U+FFFD there tells that the bytes are no longer there.
        SplitCase{"CountEndsOnACrLfInsideTheBody", "$6\r\n\xff\xff\r\n+x\r\n+OK\r\n:1\r\n", ""},
        SplitCase{"InsideAnArray", "*2\r\n$3\r\n\xff\r\n\r\n$1\r\nb\r\n+OK\r\n:1\r\n", ""}),
    CaseName());

}  // namespace
}  // namespace tarvish::testing
