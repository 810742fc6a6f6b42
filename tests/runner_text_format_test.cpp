// The one spelling of the runner's figures: a table of values and the text
// each formatter must give.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "text_format.h"

using namespace sorvantel;

TEST(TextFormat, EachFigureHasOneSpelling) {
  struct Case {
    const char *name;
    // One signature for all rows: formatters that need a second argument, such as a unit or a
    // digit count, are wrapped in lambdas that fix it.
    std::function<std::string(double)> format;
    double value;
    std::string text;
  };
  // Byte units are decimal and chosen before rounding: 999999 is below a million, so it is shown
  // in kB, where 999.999 rounds to "1000 kB" and does not move on to "1.00 MB".
  const std::vector<Case> cases = {
      // Three significant digits, trailing zeros kept, no exponent.
      {"number", format_number, 0.021, "0.0210"},
      {"number", format_number, 0.00017, "0.000170"},
      {"number", format_number, 9.201, "9.20"},
      {"number", format_number, 49.71, "49.7"},
      {"number", format_number, 1234.6, "1235"},
      {"number", format_number, 0, "0"},
      {"number", format_number, -0.5, "-0.500"},
      // Rounding that carries into a new digit keeps three digits.
      {"number", format_number, 9.996, "10.0"},
      {"number", format_number, 0.09996, "0.100"},
      {"number", format_number, 99.96, "100"},
      {"percent", format_percent, 0.1234, "12.3%"},
      {"percent", format_percent, 1.0512, "105%"},
      {"percent", format_percent, 0, "0%"},
      {"factor", format_factor, 3.14159, "3.14\u00d7"},
      {"factor", format_factor, 0.5, "0.500\u00d7"},
      {"rate flop", [](double rate) { return format_rate(rate, "flop"); }, 0.15193, "0.152 GFLOP/s"},
      {"rate intop", [](double rate) { return format_rate(rate, "intop"); }, 49.7, "49.7 Gop/s"},
      {"bytes", format_bytes, 512, "512 B"},
      {"bytes", format_bytes, 25165824, "25.2 MB"},
      {"bytes", format_bytes, 24e9, "24.0 GB"},
      {"bytes", format_bytes, 999999, "1000 kB"},
      {"setting", format_setting, 5, "5"},
      {"setting", format_setting, 0.25, "0.25"},
      {"exact", format_exact, 0.1, "0.1"},
      {"exact", format_exact, 1e-7, "1e-07"},
      {"fixed", [](double value) { return format_fixed(value, 3); }, 0.0286, "0.029"},
      // Ticks drop trailing zeros.
      {"significant", [](double value) { return format_significant(value, 3); }, 0.5, "0.5"},
      {"significant", [](double value) { return format_significant(value, 3); }, 9.996, "10"},
      {"significant", [](double value) { return format_significant(value, 3); }, 1200, "1200"},
  };
  for (const Case &test : cases) EXPECT_EQ(test.format(test.value), test.text) << test.name << " of " << test.value;
}

TEST(TextFormat, ThreeDigitsReadBackWithinHalfAUnitOfTheThird) {
  for (double value : {0.000123456, 0.0211, 1.0 / 3, 2.0 / 3 * 100, 987.654, 12345.6}) {
    std::string text = format_number(value);
    // The unit of the third significant digit: for 0.0211 the floor of log10 is -2, so the unit is
    // 10^-4 and the text may be off by 0.00005. The logarithm needs values above zero. For 12345.6
    // the unit is 100, a loose bound, as numbers this large keep all their whole digits.
    double magnitude = std::pow(10, std::floor(std::log10(value)) - 2);
    EXPECT_LE(std::fabs(std::stod(text) - value), magnitude * 0.5 + 1e-12) << text;
  }
}

TEST(TextFormat, OptionalTeamCommitAndLetter) {
  EXPECT_EQ(format_optional(std::nullopt, format_number, "-"), "-");
  EXPECT_EQ(format_optional(2.5, format_factor, "-"), "2.50\u00d7");
  EXPECT_EQ(format_interval(0.02049, 0.0215), "0.0205\u20130.0215");
  EXPECT_EQ(threads_text(1), "1 thread");
  EXPECT_EQ(threads_text(15), "15 threads");
  // A label that differs from the count follows in brackets; one that merely repeats it, as "4"
  // does below, is dropped.
  EXPECT_EQ(team_text(15, "default"), "15 (default)");
  EXPECT_EQ(team_text(4, "4"), "4");
  std::string commit(40, 'a');
  EXPECT_EQ(commit_text(commit, true, CommitForm::full, "?"), commit + " (uncommitted changes)");
  // An unknown dirty flag adds no mark, just as a clean tree would have none to show.
  EXPECT_EQ(commit_text(commit, std::nullopt, CommitForm::full, "?"), commit);
  // The short form keeps the first 12 of the 40 characters and shrinks the note on uncommitted
  // changes to a plus sign.
  EXPECT_EQ(commit_text(commit, true, CommitForm::short_column, "-"), "aaaaaaaaaaaa+");
  // Without a commit the fallback stands alone, even though the dirty flag is true.
  EXPECT_EQ(commit_text(std::nullopt, true, CommitForm::short_column, "-"), "-");
  EXPECT_EQ(file_letter(0), 'A');
  EXPECT_EQ(file_letter(2), 'C');
  // Index 40 lies past the 26 letters and stays at Z, so a letter need not be unique when there
  // are many files.
  EXPECT_EQ(file_letter(40), 'Z');
}

// Outside text on a terminal: no control byte gets through; UTF-8 stays
// unless only ASCII may be shown.
TEST(TextFormat, TerminalSafeText) {
  // The input holds the terminal sequence that sets a window title. Its escape and bell bytes come
  // out as visible \x1b and \x07, which leaves the rest as harmless plain text.
  EXPECT_EQ(terminal_safe("node ev\x1b]0;pwned\x07il\n"), "node ev\\x1b]0;pwned\\x07il\\x0a");
  EXPECT_EQ(terminal_safe("caf\xc3\xa9 \x7f"), "caf\xc3\xa9 \\x7f");
  // With true, both bytes of the accented letter are escaped one by one, and quotes and
  // backslashes gain a backslash.
  EXPECT_EQ(terminal_safe("caf\xc3\xa9 \"a\\b\"", true), "caf\\xc3\\xa9 \\\"a\\\\b\\\"");
  EXPECT_EQ(terminal_safe("1.00 <plain>"), "1.00 <plain>");
}

// Columns line up on a terminal with multi-byte characters in a cell.
TEST(TextTable, ColumnsAreCountedInCharactersNotBytes) {
  TextTable table({"name", "factor", "next"});
  table.add_row({"a", "1.00\u00d7", "x"});
  table.add_row({"bb", "-", "y"});
  std::ostringstream out;
  table.print(out);
  EXPECT_EQ(out.str(), "name  factor  next\na     1.00\u00d7   x\nbb    -       y\n");
}
