// A plain text table: left-aligned columns separated by two spaces.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sorvantel {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header) : rows_{std::move(header)} {}
  void add_row(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print(std::ostream &out) const;

 private:
  std::vector<std::vector<std::string>> rows_;  // the header first
};

}  // namespace sorvantel
