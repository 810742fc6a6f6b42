/*
 * Turns figures and outside text into the strings the runner shows. Percentages, factors, rates
 * and intervals pass through significant(), which picks the number of decimals and leaves the
 * printing to format_fixed, so a change there reaches them together. TextTable holds its rows
 * until print, which needs the whole table to set the column widths. The escaping functions work
 * byte by byte.
 */
#include "text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

namespace sorvantel {

std::string format_fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

namespace {

// `value` to `digits` significant digits: the digits after the point that
// give it that many after rounding (9.996 has three at two decimals, but
// rounds to 10.00), trailing zeros dropped when `trim`.
std::string significant(double value, int digits, bool trim) {
  // log10 gives no finite value for these, and casting such a result to int is undefined
  // behaviour.
  if (value == 0 || !std::isfinite(value)) return format_fixed(value, 0);
  int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // With 3 digits, 0.0211 has magnitude -2 and gets 4 decimals; 1234 has magnitude 3 and gets 0,
  // so it stays "1234": digits before the point are not rounded away.
  int decimals = std::max(digits - 1 - magnitude, 0);
  // Rounding can carry into a new leading digit, which shows only in the printed text: 9.996 at 2
  // decimals reads back as 10.00, reaches 10^1 and drops to 1 decimal, "10.0".
  if (decimals > 0 && std::fabs(std::stod(format_fixed(value, decimals))) >= std::pow(10.0, magnitude + 1)) --decimals;
  std::string text = format_fixed(value, decimals);
  // Without a decimal point the zeros belong to the number: trimming "1200" would make it "12".
  if (trim && decimals > 0) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string rate_unit(const std::string &work_unit) {
  if (work_unit == "flop") return "GFLOP/s";
  if (work_unit == "intop") return "Gop/s";
  return "G" + work_unit + "/s";
}

}  // namespace

std::string format_significant(double value, int digits) { return significant(value, digits, true); }

std::string format_number(double value) { return significant(value, 3, false); }

std::string format_percent(double fraction) { return format_number(fraction * 100) + "%"; }

std::string format_factor(double ratio) { return format_number(ratio) + "\u00d7"; }

std::string format_rate(double rate, const std::string &work_unit) {
  return format_number(rate) + " " + rate_unit(work_unit);
}

std::string format_interval(double low, double high) {
  return format_number(low) + "\u2013" + format_number(high);
}

std::string format_bytes(double bytes) {
  const char *units[] = {"B", "kB", "MB", "GB", "TB"};
  int unit = 0;
  // 25165824 is divided twice and comes out as "25.2 MB"; from 1000 TB on the number just grows,
  // as the units end there.
  for (; std::fabs(bytes) >= 1000 && unit < 4; ++unit) bytes /= 1000;
  return (unit == 0 ? format_fixed(bytes, 0) : format_number(bytes)) + " " + units[unit];
}

std::string format_setting(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string format_exact(double value) {
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating null, so the string is built from the range it filled.
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string threads_text(int threads) { return counted(threads, "thread"); }

std::string counted(long long count, const std::string &noun, const std::string &plural) {
  return std::to_string(count) + " " + (count == 1 ? noun : plural.empty() ? noun + "s" : plural);
}

std::string team_text(int threads, const std::string &setting) {
  return std::to_string(threads) + (setting == "default" ? " (default)" : "");
}

std::string commit_text(const std::optional<std::string> &commit, const std::optional<bool> &dirty, CommitForm form,
                        const std::string &missing) {
  if (!commit) return missing;
  bool uncommitted = dirty.value_or(false);
  if (form == CommitForm::short_column) return commit->substr(0, 12) + (uncommitted ? "+" : "");
  return *commit + (uncommitted ? " (uncommitted changes)" : "");
}

std::size_t display_columns(const std::string &text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes of "×" count
  // once.
  return std::count_if(text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xc0) != 0x80; });
}

void TextTable::print(std::ostream &out) const {
  // The constructor stores the header first, so front() exists. It sets the number of columns:
  // cells beyond it are not printed, and a shorter row is filled with empty cells.
  std::vector<std::size_t> widths(rows_.front().size(), 0);
  for (const auto &row : rows_)
    for (std::size_t i = 0; i < row.size() && i < widths.size(); i++)
      widths[i] = std::max(widths[i], display_columns(row[i]));
  for (const auto &row : rows_) {
    std::string line;
    for (std::size_t i = 0; i < widths.size(); i++) {
      std::string cell = i < row.size() ? row[i] : "";
      line += cell;
      if (i + 1 < widths.size()) line += std::string(widths[i] - display_columns(cell) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

std::string escape_markup(const std::string &text) {
  static const std::map<char, const char *> references = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  std::string escaped;
  for (char character : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20, turning
    // UTF-8 letters into replacement characters.
    auto byte = static_cast<unsigned char>(character);
    if (auto reference = references.find(character); reference != references.end())
      escaped += reference->second;
    else if ((byte < 0x20 && std::string_view("\t\n\r").find(character) == std::string_view::npos) || byte == 0x7f)
      escaped += "\xef\xbf\xbd";
    else
      escaped += character;
  }
  return escaped;
}

char file_letter(std::size_t index) { return static_cast<char>('A' + std::min<std::size_t>(index, 25)); }

std::string terminal_safe(const std::string &text, bool ascii_only) {
  std::string safe;
  for (unsigned char c : text) {
    if (ascii_only && (c == '"' || c == '\\')) {
      safe += '\\';
      safe += (char)c;
    } else if (c < 0x20 || c == 0x7f || (ascii_only && c > 0x7f)) {
      // Room for the backslash, the x, two hex digits and the terminating null: a line feed
      // becomes \x0a.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      safe += escape;
    } else {
      safe += (char)c;
    }
  }
  return safe;
}

}  // namespace sorvantel
