/*
 * Checks ColumnPieces against a plain model. JoinThenSplit builds the whole joined text and cuts
 * it at the commas, while Pieces feeds the same values through Add and reads them back with a
 * Reader. Fixed cases are compared with a written-out list and with the model, generated columns
 * with the model alone.
 */
#include "ColumnPieces.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace QuarnPerfQuery {
namespace {

using Value = std::optional<std::string>;  // empty for SQL NULL
using Strings = std::vector<std::string>;

// The rule the pieces must follow: each value is appended to the column's text, after a comma
// when the text is not empty yet, and the whole text is split at every comma at the end.
Strings JoinThenSplit(const std::vector<Value>& values) {
   std::string text;
   for (const Value& value : values) {
      // The test is on the text, not on the position: NULL then "5" gives "5" and one piece, while
      // "1", NULL, "3" gives "1,,3" and three.
      if (!text.empty()) {
         text += ',';
      }
      text += value.value_or("");
   }
   Strings pieces;
   std::size_t begin = 0;
   for (std::size_t comma; (comma = text.find(',', begin)) != std::string::npos; begin = comma + 1) {
      pieces.push_back(text.substr(begin, comma - begin));
   }
   // What follows the last comma is a piece too, even when empty, so a column without values still
   // gives one empty piece.
   pieces.push_back(text.substr(begin));
   return pieces;
}

Strings Pieces(const std::vector<Value>& values) {
   ColumnPieces column;
   for (const Value& value : values) {
      column.Add(value ? value->c_str() : nullptr);
   }
   Strings pieces;
   ColumnPieces::Reader reader(column);
   // Count() alone bounds the reading, so a wrong count shows as a list of the wrong length.
   for (std::size_t i = 0; i < column.Count(); ++i) {
      pieces.emplace_back(reader.Next());
   }
   return pieces;
}

struct PiecesCase {
   const char* name;
   std::vector<Value> values;
   Strings pieces;

   // Lets a failing case print its name instead of the bytes of the struct.
   friend void PrintTo(const PiecesCase& c, std::ostream* out) { *out << c.name; }
};

class ColumnPiecesCaseTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(ColumnPiecesCaseTest, FollowsTheJoinedText) {
   EXPECT_EQ(Pieces(GetParam().values), GetParam().pieces);
   // Also ties the model to the written-out list, which the generated test below relies on.
   EXPECT_EQ(Pieces(GetParam().values), JoinThenSplit(GetParam().values));
}

INSTANTIATE_TEST_SUITE_P(
   Values, ColumnPiecesCaseTest,
   ::testing::Values(PiecesCase{"noValues", {}, {""}},
                     PiecesCase{"oneValuePerRow", {"1", "2", "3"}, {"1", "2", "3"}},
                     PiecesCase{"commasSplitAValue", {"a", "b,c"}, {"a", "b", "c"}},
                     PiecesCase{"leadingNullLeavesNoPiece", {std::nullopt, "5"}, {"5"}},
                     PiecesCase{"leadingEmptiesLeaveNoPiece", {"", std::nullopt, "", "x", ""}, {"x", ""}},
                     PiecesCase{"onlyNulls", {std::nullopt, std::nullopt}, {""}},
                     PiecesCase{"laterNullIsAnEmptyPiece", {"1", std::nullopt, "3"}, {"1", "", "3"}},
                     PiecesCase{"loneCommaAtTheStart", {",", ""}, {"", "", ""}},
                     PiecesCase{"commasAtTheEdges", {",a,", "b"}, {"", "a", "", "b"}},
                     PiecesCase{"notAscii", {"\xc3\xa9,t", "\xe2\x82\xac"}, {"\xc3\xa9", "t", "\xe2\x82\xac"}}),
   [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

TEST(ColumnPiecesTest, GeneratedColumnsFollowTheJoinedText) {
   // Mostly NULLs, empty texts and commas at the edges, where joining and splitting affect each
   // other.
   const std::vector<Value> alphabet = {std::nullopt, "", ",", ",,", "7", "-12", "0.25", "a,b", ",x", "y,", "\xc3\xa9"};
   // The fixed seed repeats the same columns on each run, so the round number in a failure is
   // enough to find its values again.
   std::mt19937 random(38);
   std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
   std::uniform_int_distribution<std::size_t> length(0, 12);
   for (int round = 0; round < 2000; ++round) {
      std::vector<Value> values(length(random));
      for (Value& value : values) {
         value = alphabet[pick(random)];
      }
      ASSERT_EQ(Pieces(values), JoinThenSplit(values)) << "round " << round;
   }
}

TEST(ColumnPiecesTest, AsciiOnlyWhileEveryByteIs) {
   ColumnPieces column;
   EXPECT_TRUE(column.IsAscii());
   column.Add("1,2");
   EXPECT_TRUE(column.IsAscii());
   column.Add("\xc3\xa9");
   EXPECT_FALSE(column.IsAscii());
}

} // namespace
} // namespace QuarnPerfQuery
