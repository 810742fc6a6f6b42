// Small text helpers the report tests share.
#ifndef SORVANTEL_TESTS_TEXT_HELPERS_H
#define SORVANTEL_TESTS_TEXT_HELPERS_H

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole file, or "" when it cannot be read.
inline std::string read_text(const std::filesystem::path &path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

// How often `part` stands in `text`, without overlaps.
inline std::size_t count_of(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

#endif
