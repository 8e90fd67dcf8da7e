// The public walk over decoded reply texts, which the console and other programs build on.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <tarvish/TextRules.h>

#include "CaseName.h"

namespace tarvish {
namespace {

using tarvish::testing::PrintTo;

// Each piece as "number kind 'text' end", one a line.
std::string Walked(std::string_view text, bool array) {
  std::string out;
  // Captures out by reference, so the string records the order in which the walk hands over the
  // pieces as well as what they hold.
  const auto note = [&out](const ReplyPiece& piece) {
    // A kind other than kBulk and kNil is shown as a line, so a further enumerator would pass for
    // one here.
    const char* kind = piece.kind == ReplyPiece::Kind::kBulk  ? "bulk"
                       : piece.kind == ReplyPiece::Kind::kNil ? "nil"
                                                              : "line";
    // The end is an offset into the whole text, past the closing CR LF if there is one: "*2\r\n"
    // ends at 4. A nil and an empty body both show empty quotes and differ only in kind.
    out += std::to_string(piece.number) + " " + kind + " '" + std::string(piece.text) + "' " +
           std::to_string(piece.end) + "\n";
  };
  if (array) {
    ForEachArrayReplyPiece(text, note);
  } else {
    ForEachReplyPiece(text, note);
  }
  return out;
}

struct PieceCase {
  const char* name;
  std::string text;
  std::string pieces;       // ForEachReplyPiece
  // Numbers start at 1 here because the first line is passed over whatever it holds.
  std::string arrayPieces;  // ForEachArrayReplyPiece
};

class ReplyPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ReplyPieces, AreReadByLengthWhenCrLfFollowsElseToTheNextCrLf) {
  EXPECT_EQ(Walked(GetParam().text, false), GetParam().pieces);
  EXPECT_EQ(Walked(GetParam().text, true), GetParam().arrayPieces);
}

// BodyHoldingAHeader shows how the walks part. From offset 4 the full walk takes four bytes,
// "$1\r\n", finds CR LF at 8 and ends at 10. The array walk skips "$4" and takes "$1" as a header;
// one byte on from 8 there is no CR LF, so the body runs to the next one, at 8 itself, and is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyPieces,
    ::testing::Values(
        PieceCase{"SimpleLines", "*2\r\n+a\r\n:7\r\n",
                  "0 line '*2' 4\n1 line '+a' 8\n2 line ':7' 12\n",
                  "1 line '+a' 8\n2 line ':7' 12\n"},
        PieceCase{"BulkElements", "*2\r\n$3\r\nfoo\r\n$-1\r\n",
                  "0 line '*2' 4\n1 bulk 'foo' 13\n2 nil '' 18\n",
                  "1 bulk 'foo' 13\n2 nil '' 18\n"},
        PieceCase{"TopLevelBulk", "$5\r\nhe\r\no\r\n", "0 bulk 'he\r\no' 11\n",
                  "1 line 'he' 8\n2 line 'o' 11\n"},
        PieceCase{"BodyHoldingAHeader", "$4\r\n$1\r\n\r\n+x",
                  "0 bulk '$1\r\n' 10\n1 line '+x' 12\n", "1 bulk '' 10\n2 line '+x' 12\n"},
        PieceCase{"EmptyBody", "$0\r\n\r\n", "0 bulk '' 6\n", "1 line '' 6\n"},
        // The length does not match (decoding replaced a byte): the body runs to the next CR LF.
        PieceCase{"LengthNoLongerMatches", "$2\r\na\xef\xbf\xbd\r\n+b",
                  "0 bulk 'a\xef\xbf\xbd' 10\n1 line '+b' 12\n",
                  "1 line 'a\xef\xbf\xbd' 10\n2 line '+b' 12\n"},
        PieceCase{"BodyCutShort", "$9\r\nab", "0 bulk 'ab' 6\n", "1 line 'ab' 6\n"},
        PieceCase{"HeaderAtTheEnd", "*1\r\n$3", "0 line '*1' 4\n1 bulk '' 6\n", "1 bulk '' 6\n"},
        PieceCase{"NotABulkHeader", "$-2\r\n$x\r\n$\r\n$+1\r\n",
                  "0 line '$-2' 5\n1 line '$x' 9\n2 line '$' 12\n3 line '$+1' 17\n",
                  "1 line '$x' 9\n2 line '$' 12\n3 line '$+1' 17\n"},
        PieceCase{"EmptyLinesAndLoneLineEnds", "*1\r\n\r\na\rb\nc",
                  "0 line '*1' 4\n1 line '' 6\n2 line 'a\rb\nc' 11\n",
                  "1 line '' 6\n2 line 'a\rb\nc' 11\n"},
        PieceCase{"NoCrLf", "*1\n+a", "0 line '*1\n+a' 5\n", ""}, PieceCase{"Empty", "", "", ""}),
    tarvish::testing::CaseName());

}  // namespace
}  // namespace tarvish
