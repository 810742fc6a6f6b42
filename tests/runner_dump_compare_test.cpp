/*
 * Feeds pairs of text dumps to a DumpComparer piece by piece and checks where it places the first
 * difference and how it words it. The table-driven test goes through compare_in_chunks, which
 * alternates the two sides and signals each side's end with an empty feed, so every pair is tried
 * at several chunk sizes. The other tests check how much text stays pending when one side runs
 * ahead, and the description built from a difference.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dump_compare.h"

namespace {

using sorvantel::DumpComparer;

struct ComparisonCase {
  const char *name;
  std::string left, right;
  bool differs;
  uint64_t value_index, line, column;
  std::string left_text, right_text;
};

// Feeds both sides in chunks of the given size, alternating, the way the
// pipes deliver them, and returns the comparer.
DumpComparer compare_in_chunks(const std::string &left, const std::string &right, size_t chunk) {
  DumpComparer comparer;
  size_t left_at = 0, right_at = 0;
  // Running out of text is not enough to stop: each side must also be told of its end, so two
  // empty dumps still enter the loop once.
  while (!comparer.decided() && (left_at < left.size() || right_at < right.size() || !comparer.finished(0) ||
                                 !comparer.finished(1))) {
    if (left_at < left.size()) {
      size_t size = std::min(chunk, left.size() - left_at);
      comparer.feed(0, left.data() + left_at, size);
      left_at += size;
    } else if (!comparer.finished(0)) {
      comparer.feed(0, nullptr, 0);
    }
    // The left chunk alone may settle the comparison, and then the right side gets nothing more.
    if (comparer.decided()) break;
    if (right_at < right.size()) {
      size_t size = std::min(chunk, right.size() - right_at);
      comparer.feed(1, right.data() + right_at, size);
      right_at += size;
    } else if (!comparer.finished(1)) {
      comparer.feed(1, nullptr, 0);
    }
  }
  return comparer;
}

TEST(DumpCompare, FindsTheFirstDifferenceAndItsPosition) {
  const ComparisonCase cases[] = {
      {"equal", "1.00 \n2.00 3.00 \n", "1.00 \n2.00 3.00 \n", false, 0, 0, 0, "", ""},
      {"first value", "1.00 \n2.00 \n", "1.01 \n2.00 \n", true, 0, 1, 1, "\"1.00\"", "\"1.01\""},
      {"second line", "1.00 \n2.00 3.00 4.00 \n", "1.00 \n2.00 3.00 -4.00 \n", true, 3, 2, 3, "\"4.00\"", "\"-4.00\""},
      {"nan sign", "0.00 -nan \n", "0.00 nan \n", true, 1, 1, 2, "\"-nan\"", "\"nan\""},
      {"left is shorter", "1.00 2.00 \n", "1.00 2.00 3.00 \n", true, 2, 1, 3, "line break", "\"3.00\""},
      {"left ends early", "1.00 2.00 ", "1.00 2.00 \n", true, 2, 1, 3, "end of dump", "line break"},
      {"extra line break", "1.00 \n\n2.00 \n", "1.00 \n2.00 \n", true, 1, 2, 1, "line break", "\"2.00\""},
      {"missing space", "1.00 2.00\n", "1.00 2.00 \n", true, 1, 1, 2, "\"2.00\" (no space after it)", "\"2.00\""},
      {"both empty", "", "", false, 0, 0, 0, "", ""},
      // Shown on a terminal: escape sequences and other bytes that are not
      // printable ASCII come escaped, and so do quotes and backslashes.
      {"control bytes", "\x1b]0;title\x07\x1b[2J ", "1.00 ", true, 0, 1, 1, "\"\\x1b]0;title\\x07\\x1b[2J\"", "\"1.00\""},
      {"quote, backslash, high bytes", "a\"b\\\xc3\xa9 ", "1.00 ", true, 0, 1, 1, "\"a\\\"b\\\\\\xc3\\xa9\"", "\"1.00\""},
      // A value longer than any printed number is cut, never held whole.
      {"endless value", std::string(2000, '0'), "1.00 ", true, 0, 1, 1,
       "\"" + std::string(sorvantel::longest_dump_value, '0') + "\" (no space after it)", "\"1.00\""},
  };
  for (const auto &c : cases) {
    // Chunks of 1 split every value across feeds; the larger sizes move the splits elsewhere, and
    // the expected answer stays the same.
    for (size_t chunk : {1, 3, 7, 1000}) {
      DumpComparer comparer = compare_in_chunks(c.left, c.right, chunk);
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      ASSERT_TRUE(comparer.decided());
      const auto &difference = comparer.difference();
      ASSERT_EQ(difference.found, c.differs);
      if (!c.differs) continue;
      EXPECT_EQ(difference.position.value_index, c.value_index);
      EXPECT_EQ(difference.position.line, c.line);
      EXPECT_EQ(difference.position.column, c.column);
      EXPECT_EQ(difference.left_text, c.left_text);
      EXPECT_EQ(difference.right_text, c.right_text);
    }
  }
}

TEST(DumpCompare, HoldsOnlyWhatOneSideIsAhead) {
  DumpComparer comparer;
  std::string values;
  for (int i = 0; i < 100; i++) values += std::to_string(i) + " ";
  comparer.feed(0, values.data(), values.size());
  EXPECT_EQ(comparer.pending(0), 100u);
  // These 120 bytes hold 0 to 42 whole (20 + 99 bytes) and the first digit of 43, which must not
  // count as pending.
  comparer.feed(1, values.data(), 40 * 3);  // part of the same text
  EXPECT_LT(comparer.pending(0), 100u);
  EXPECT_EQ(comparer.pending(1), 0u);
  EXPECT_FALSE(comparer.decided());
}

TEST(DumpCompare, DescriptionNamesBothSides) {
  DumpComparer comparer = compare_in_chunks("1.00 \n2.00 \n", "1.00 \n2.50 \n", 100);
  std::string text = comparer.difference().describe("optimised", "reference");
  // The space after the number keeps "value 10" from matching.
  EXPECT_NE(text.find("value 1 "), std::string::npos) << text;
  EXPECT_NE(text.find("line 2"), std::string::npos) << text;
  EXPECT_NE(text.find("optimised \"2.00\""), std::string::npos) << text;
  EXPECT_NE(text.find("reference \"2.50\""), std::string::npos) << text;
}

}  // namespace
