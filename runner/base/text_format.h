// How the runner writes its figures, in the terminal and in the report alike:
// times, rates, ratios and percentages in one format (three significant
// digits), sizes in decimal units like the bandwidths (GB, GB/s), team sizes,
// commits and file letters in one spelling each; and the terminal's tables.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sorvantel {

// `value` with `decimals` digits after the point ("0.021100").
std::string format_fixed(double value, int decimals);

// `value` with `digits` significant digits, without an exponent for the
// magnitudes results have (0.000123 to 10^9), trailing zeros dropped
// ("0.0211", "309.9", "1200"): for axis ticks.
std::string format_significant(double value, int digits);

// The format of every measured figure (seconds, rates, ratios, percentages):
// three significant digits, trailing zeros kept so that a column reads at
// one precision ("0.0210", "9.20", "49.7", "1230"; "0" for zero).
std::string format_number(double value);

// A fraction as a percentage in the number format: 0.123 -> "12.3%".
std::string format_percent(double fraction);

// A ratio or speedup: 3.14159 -> "3.14×".
std::string format_factor(double ratio);

// A rate (10^9 work units per second) with its unit: "GFLOP/s" for flop,
// "Gop/s" for intop, "G<unit>/s" for any other unit a file names.
std::string format_rate(double rate, const std::string &work_unit);

// An interval in the number format: "0.0205–0.0215".
std::string format_interval(double low, double high);

// A size in decimal units, like the bandwidths: 25165824 -> "25.2 MB".
std::string format_bytes(double bytes);

// A setting as the user would type it, shortest form ("%g"): 5 -> "5",
// 0.25 -> "0.25".
std::string format_setting(double value);

// The shortest text that reads back as the same double ("0.1", "1e-07"):
// for machine-read files such as CSV.
std::string format_exact(double value);

// `format(*value)`, or `missing` when there is no value.
template <typename Format>
std::string format_optional(const std::optional<double> &value, Format format, const std::string &missing) {
  return value ? format(*value) : missing;
}

// "1 thread", "15 threads".
std::string threads_text(int threads);

// The count and the noun, in the plural unless the count is 1: "1 repetition",
// "3 repetitions" (`plural` for a noun that does not take an "s").
std::string counted(long long count, const std::string &noun, const std::string &plural = "");

// A team as the run table shows it: "15", or "15 (default)" when the team
// was the OpenMP runtime's default.
std::string team_text(int threads, const std::string &setting);

// A commit: in full with "(uncommitted changes)", for metadata; or short
// (12 characters, "+" when dirty) for a table column. `missing` when there
// is none.
enum class CommitForm { full, short_column };
std::string commit_text(const std::optional<std::string> &commit, const std::optional<bool> &dirty, CommitForm form,
                        const std::string &missing);

// Columns the text takes on a terminal: a UTF-8 sequence ("×", "–") is one.
std::size_t display_columns(const std::string &text);

// A plain text table: left-aligned columns separated by two spaces.
class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header) : rows_{std::move(header)} {}
  void add_row(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print(std::ostream &out) const;

 private:
  std::vector<std::vector<std::string>> rows_;  // the header first
};

// Text from outside (file names, what a file holds) made safe to show on a
// terminal: control bytes as \xHH, so that none can move the cursor, clear
// the screen or set the window title. With `ascii_only` also every byte from
// 0x7f up, and quotes and backslashes behind a backslash.
std::string terminal_safe(const std::string &text, bool ascii_only = false);

// Text from outside made safe in HTML and SVG: & < > " ' as character
// references, and control characters other than tab and line breaks (which
// no markup may hold) replaced by U+FFFD, so that it can stand in element
// content and in quoted attribute values.
std::string escape_markup(const std::string &text);

// Results files are named A, B, C, ... in the order given (Z for the 26th
// and later).
char file_letter(std::size_t index);

}  // namespace sorvantel
