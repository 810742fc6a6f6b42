/*
 * Prints in two passes over the rows: the first finds each column's widest cell, the second pads
 * cells to it.
 */
#include "text_table.h"

#include <algorithm>

#include "text_format.h"

namespace sorvantel {

void TextTable::print(std::ostream &out) const {
  // The header sets the column count: shorter rows get blank cells, and cells beyond it are not
  // printed.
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

}  // namespace sorvantel
