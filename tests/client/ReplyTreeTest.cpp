// The reply tree as the client builds it: the framer's one walk over the bytes recording whole
// trees, in reads split anywhere, and the trees made from its items.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tarvish/Errors.h>
#include <tarvish/Reply.h>

#include "ReplyFramer.h"
#include "ReplyIndex.h"
#include "ReplyRender.h"
#include "ReplyTable.h"
#include "ReplyTree.h"

namespace tarvish::testing {
namespace {

using State = ReplyFramer::State;

std::string_view Wire(const ReplyCase& c) {
  return {c.wire, c.wireLength};
}

// The trees of `replies` replies in `bytes`, framed in two reads split at `split` (0: one read),
// as the exchange frames them: each read sees every byte so far.
std::vector<Reply> TreesOf(std::string_view bytes, std::size_t replies, std::size_t split) {
  ReplyItems items;
  ReplyFramer framer(replies, &items, ReplyFramer::Recording::kWholeTrees);
  State state = State::kIncomplete;
  if (split != 0) state = framer.Advance(bytes.substr(0, split));
  EXPECT_EQ(state, State::kIncomplete) << "split at " << split;
  state = framer.Advance(bytes);
  EXPECT_EQ(state, State::kComplete) << "split at " << split;
  EXPECT_EQ(framer.End(), bytes.size());
  return ReplyTreeBuilder::Build(items, std::string(bytes), replies);
}

TEST(ReplyTree, EveryReplyOfTheTableReadsAsItsTreeWhereverTheReadsSplitIt) {
  for (std::size_t i = 0; i < kReplyCaseCount; ++i) {
    const ReplyCase& c = kReplyCases[i];
    for (std::size_t split = 0; split < c.wireLength; ++split) {
      if (c.tree == nullptr) {
        EXPECT_THROW(TreesOf(Wire(c), 1, split), ProtocolError) << c.name << " split " << split;
        continue;
      }
      const std::vector<Reply> trees = TreesOf(Wire(c), 1, split);
      ASSERT_EQ(trees.size(), 1U);
      EXPECT_EQ(Render(trees[0]), c.tree) << c.name << " split " << split;
    }
  }
}

// Every reply of the table that is a value, in one exchange: each its own tree, in order.
TEST(ReplyTree, TheRepliesOfABatchAreEachTheirOwnTree) {
  std::string batch;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kReplyCaseCount; ++i) {
    if (kReplyCases[i].tree == nullptr) continue;
    batch.append(Wire(kReplyCases[i]));
    expected.emplace_back(kReplyCases[i].tree);
  }
  for (std::size_t split = 0; split < batch.size(); split += 7) {
    const std::vector<Reply> trees = TreesOf(batch, expected.size(), split);
    std::vector<std::string> shown;
    for (const Reply& tree : trees) shown.push_back(Render(tree));
    EXPECT_EQ(shown, expected) << "split at " << split;
  }
}

// A copy of an element is a tree of its own that outlives the reply it came from; a moved
// reply keeps its views, and the one moved from is Nil.
TEST(ReplyTree, CopiesOwnTheirBytesAndMovesKeepThem) {
  std::vector<Reply> trees = TreesOf("*2\r\n*2\r\n$3\r\nabc\r\n:7\r\n+ok\r\n", 1, 0);
  Reply element;
  {
    const Reply root = std::move(trees[0]);
    EXPECT_EQ(trees[0].Kind(), ReplyKind::Nil);
    element = root.Elements()[0];
    const Reply shared = root;
    EXPECT_EQ(shared.Elements()[1].Bytes().data(), root.Elements()[1].Bytes().data());
    EXPECT_NE(element.Elements()[0].Bytes().data(),
              root.Elements()[0].Elements()[0].Bytes().data());
  }
  trees.clear();
  EXPECT_EQ(Render(element), "[$\"abc\", :7]");
  const Reply again = element.Elements()[0];
  EXPECT_EQ(Render(again), "$\"abc\"");
}

// Each accessor answers its own kinds only; every other kind raises, naming both.
TEST(ReplyTree, AnAccessorOfAnotherKindRaises) {
  const std::vector<Reply> trees =
      TreesOf("*7\r\n+s\r\n-e\r\n:1\r\n$1\r\nb\r\n$-1\r\n*0\r\n*-1\r\n", 1, 0);
  const auto elements = trees[0].Elements();
  ASSERT_EQ(elements.size(), 7U);
  const bool hasBytes[] = {true, true, false, true, false, false, false};
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Reply& e = elements[i];
    const ReplyKind kind = e.Kind();
    EXPECT_EQ(hasBytes[i],
              kind == ReplyKind::Status || kind == ReplyKind::Error || kind == ReplyKind::Bulk);
    if (hasBytes[i]) {
      EXPECT_NO_THROW(static_cast<void>(e.Bytes()));
    } else {
      EXPECT_THROW(static_cast<void>(e.Bytes()), UnexpectedReplyError) << i;
    }
    if (kind != ReplyKind::Integer) {
      EXPECT_THROW(static_cast<void>(e.Integer()), UnexpectedReplyError) << i;
    }
    if (kind != ReplyKind::Array) {
      EXPECT_THROW(static_cast<void>(e.Elements()), UnexpectedReplyError) << i;
    }
  }
  EXPECT_EQ(elements[2].Integer(), 1);
  EXPECT_TRUE(elements[5].Elements().empty());
  try {
    static_cast<void>(elements[6].Elements());
  } catch (const UnexpectedReplyError& error) {
    EXPECT_STREQ(error.what(), "Reply is NilArray, not Array");
  }
}

}  // namespace
}  // namespace tarvish::testing
