/*
 * Turns a program and variant name into the path of its executable and of its expected dump.
 * locate_build settles the two directories, and the constructor then reads the list of declared
 * programs, once. The queries about built programs and dumps look at the file system anew on each
 * call, so their answers can change while the declared list stays as it was.
 */
#include "build_layout.h"

#include <unistd.h>

#include <iterator>
#include <sstream>
#include <system_error>

#include "input_file.h"
#include "process.h"
#include "programs.h"
#include "system_info.h"

#ifndef SORVANTEL_SOURCE_DIR
#error "SORVANTEL_SOURCE_DIR must name the source tree"
#endif

namespace sorvantel {

std::vector<DeclaredProgram> parse_program_list(const std::string &text) {
  std::vector<DeclaredProgram> programs;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Splitting each line separately keeps a short line from taking words of the next: "alpha
    // core" ends with no variants and is dropped, "alpha core optimised" is kept with one.
    std::istringstream words(line);
    DeclaredProgram program;
    words >> program.name >> program.folder;
    for (std::string variant; words >> variant;) program.variants.push_back(variant);
    if (!program.variants.empty()) programs.push_back(std::move(program));
  }
  return programs;
}

BuildLayout::BuildLayout(std::filesystem::path bin_directory, std::filesystem::path expected_directory)
    : bin_directory_(std::move(bin_directory)), expected_directory_(std::move(expected_directory)) {
  // Reads the member because the parameter has already been moved from; build/bin leads to
  // build/programs.txt.
  declared_ = parse_program_list(
      read_optional_input_file((bin_directory_.parent_path() / "programs.txt").string(), build_note_limit,
                               "a build's list of programs")
          .value_or(""));
}

std::filesystem::path BuildLayout::binary(const std::string &program, const std::string &variant) const {
  return bin_directory_ / variant / program;
}

bool BuildLayout::is_built(const std::string &program, const std::string &variant) const {
  std::error_code error;
  auto path = binary(program, variant);
  // A directory can pass the X_OK test too, hence the regular-file check; with the error_code
  // overload a failed lookup means not built instead of an exception.
  return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> BuildLayout::built_variants(const std::string &program) const {
  std::vector<std::string> variants;
  for (const auto &variant : known_variants())
    if (is_built(program, variant)) variants.push_back(variant);
  return variants;
}

std::filesystem::path BuildLayout::expected_file(const std::string &program, const std::string &variant) const {
  std::error_code error;
  // reference-large makes the optimised build's expected dump.
  const std::string sizes_of = variant == "reference-large" ? "optimised" : variant;
  auto specific = expected_directory_ / (program + "." + sizes_of + ".txt");
  if (std::filesystem::exists(specific, error)) return specific;
  // Returned without checking that it exists, so a caller must expect a missing file.
  return expected_directory_ / (program + ".txt");
}

BuildLayout locate_build(const std::optional<std::string> &bin_override,
                         const std::optional<std::string> &expected_override) {
  std::filesystem::path bin_directory =
      bin_override ? std::filesystem::path(*bin_override) : std::filesystem::path(runner_executable()).parent_path();
  // A path with no directory part has an empty parent, which here means the current directory.
  if (!bin_override && bin_directory.empty()) bin_directory = std::filesystem::current_path();
  std::filesystem::path expected_directory = expected_override
                                                 ? std::filesystem::path(*expected_override)
                                                 : std::filesystem::path(SORVANTEL_SOURCE_DIR) / "tests" / "expected";
  return BuildLayout(bin_directory, expected_directory);
}

}  // namespace sorvantel
