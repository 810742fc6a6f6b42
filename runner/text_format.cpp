/*
 * Turns numbers and outside text into the strings the runner shows, with no state kept between
 * calls. Measured figures go through format_number, which has decimals_for choose the digits after
 * the point and format_fixed print them; percentages, factors, rates, intervals and scaled byte
 * sizes add their units to that text.
 */
#include "text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sorvantel {

std::string format_fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

namespace {

// Digits after the point that give `value` `digits` significant digits,
// after rounding (9.996 has three at two decimals, but rounds to 10.00).
int decimals_for(double value, int digits) {
  // Callers must exclude zero and non-finite values first, as their logarithm gives no usable int.
  // With three digits, 0.0211 has magnitude -2 and gets 4 decimals; 1234 has magnitude 3, and the
  // -1 is raised to 0.
  int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  int decimals = std::max(digits - 1 - magnitude, 0);
  // Rounding can carry into a new leading digit: 9.996 prints as "10.00", which reaches 10^1, so
  // one decimal is dropped and it becomes "10.0".
  if (decimals > 0 && std::fabs(std::stod(format_fixed(value, decimals))) >= std::pow(10.0, magnitude + 1)) --decimals;
  return decimals;
}

}  // namespace

std::string format_significant(double value, int digits) {
  if (value == 0 || !std::isfinite(value)) return format_fixed(value, 0);
  std::string text = format_fixed(value, decimals_for(value, digits));
  // Without a point the zeros are part of the number: "1200" must not become "12".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string format_number(double value) {
  if (value == 0 || !std::isfinite(value)) return format_fixed(value, 0);
  return format_fixed(value, decimals_for(value, 3));
}

std::string format_percent(double fraction) { return format_number(fraction * 100) + "%"; }

std::string format_factor(double ratio) { return format_number(ratio) + "\u00d7"; }

std::string rate_unit(const std::string &work_unit) {
  if (work_unit == "flop") return "GFLOP/s";
  if (work_unit == "intop") return "Gop/s";
  return "G" + work_unit + "/s";
}

std::string format_rate(double rate, const std::string &work_unit) {
  return format_number(rate) + " " + rate_unit(work_unit);
}

std::string format_interval(double low, double high) {
  return format_number(low) + "\u2013" + format_number(high);
}

std::string format_bytes(double bytes) {
  const char *units[] = {"B", "kB", "MB", "GB", "TB"};
  int unit = 0;
  // 25165824 is divided twice, to 25.165824 at unit 2, "MB"; the limit of 4 keeps larger sizes in
  // TB.
  while (std::fabs(bytes) >= 1000 && unit < 4) {
    bytes /= 1000;
    unit++;
  }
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
  // to_chars writes no terminating null, so the string is built from the range up to end.
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string threads_text(int threads) { return std::to_string(threads) + (threads == 1 ? " thread" : " threads"); }

std::string team_text(int threads, const std::string &setting) {
  return std::to_string(threads) + (setting == "default" ? " (default)" : "");
}

std::string commit_text(const std::optional<std::string> &commit, const std::optional<bool> &dirty, CommitForm form,
                        const std::string &missing) {
  if (!commit) return missing;
  // An unrecorded dirty state is shown like false, without a mark.
  bool uncommitted = dirty.value_or(false);
  if (form == CommitForm::short_column) return commit->substr(0, 12) + (uncommitted ? "+" : "");
  return *commit + (uncommitted ? " (uncommitted changes)" : "");
}

std::size_t display_columns(const std::string &text) {
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so the two bytes of "×" count
  // once.
  return std::count_if(text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xc0) != 0x80; });
}

std::string escape_markup(const std::string &text) {
  std::string escaped;
  for (char character : text) {
    switch (character) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      case '\t':
      case '\n':
      case '\r': escaped += character; break;
      default:
        // Without the cast, a signed char would make UTF-8 bytes negative and replace them as
        // control characters.
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f)
          escaped += "\xef\xbf\xbd";
        else
          escaped += character;
    }
  }
  return escaped;
}

char file_letter(std::size_t index) { return static_cast<char>('A' + std::min<std::size_t>(index, 25)); }

std::string terminal_safe(const std::string &text, bool ascii_only) {
  static const char digits[] = "0123456789abcdef";
  std::string safe;
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index: byte 0x1b becomes "\x1b".
  for (unsigned char c : text) {
    if (ascii_only && (c == '"' || c == '\\')) {
      safe += '\\';
      safe += (char)c;
    } else if (c < 0x20 || c == 0x7f || (ascii_only && c > 0x7f)) {
      safe += "\\x";
      safe += digits[c >> 4];
      safe += digits[c & 15];
    } else {
      safe += (char)c;
    }
  }
  return safe;
}

}  // namespace sorvantel
