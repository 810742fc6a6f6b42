#include "text_table.h"

#include <algorithm>

namespace sorvantel {

namespace {

// Columns on a terminal: a UTF-8 sequence ("×", "–") is one.
size_t columns(const std::string &text) {
  return std::count_if(text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xc0) != 0x80; });
}

}  // namespace

void TextTable::print(std::ostream &out) const {
  std::vector<size_t> widths(header_.size(), 0);
  auto widen = [&widths](const std::vector<std::string> &row) {
    for (size_t i = 0; i < row.size() && i < widths.size(); i++) widths[i] = std::max(widths[i], columns(row[i]));
  };
  widen(header_);
  for (const auto &row : rows_) widen(row);
  auto print_row = [&](const std::vector<std::string> &row) {
    std::string line;
    for (size_t i = 0; i < widths.size(); i++) {
      std::string cell = i < row.size() ? row[i] : "";
      line += cell;
      if (i + 1 < widths.size()) line += std::string(widths[i] - columns(cell) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  print_row(header_);
  for (const auto &row : rows_) print_row(row);
}

}  // namespace sorvantel
