// Where the built programs and the expected dumps are: the bin directory next
// to the runner's own executable (build/bin, found through /proc/self/exe),
// build/programs.txt (one "name folder variant..." line per declared
// program), and tests/expected/ of the source tree. Both directories can be
// given instead (--bin, --expected).
#ifndef SORVANTEL_RUNNER_BUILD_LAYOUT_H
#define SORVANTEL_RUNNER_BUILD_LAYOUT_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvantel {

struct DeclaredProgram {
  std::string name;
  std::string folder;
  std::vector<std::string> variants;
};

// Lines that do not have a name, a folder and at least one variant are skipped.
std::vector<DeclaredProgram> parse_program_list(const std::string &text);

class BuildLayout {
 public:
  BuildLayout(std::filesystem::path bin_directory, std::filesystem::path expected_directory);

  const std::filesystem::path &bin_directory() const { return bin_directory_; }
  const std::filesystem::path &expected_directory() const { return expected_directory_; }
  // From bin/../programs.txt; empty when that file is absent.
  const std::vector<DeclaredProgram> &declared_programs() const { return declared_; }

  std::filesystem::path binary(const std::string &program, const std::string &variant) const;
  bool is_built(const std::string &program, const std::string &variant) const;
  // The variants of the program that are built, in known_variants() order.
  std::vector<std::string> built_variants(const std::string &program) const;
  // <program>.<variant>.txt when it exists (the optimised builds with larger
  // sizes; reference-large shares optimised's), else <program>.txt.
  std::filesystem::path expected_file(const std::string &program, const std::string &variant) const;

 private:
  std::filesystem::path bin_directory_;
  std::filesystem::path expected_directory_;
  std::vector<DeclaredProgram> declared_;
};

// The runner's own executable's directory (or bin_override), and the source
// tree's tests/expected (or expected_override).
BuildLayout locate_build(const std::optional<std::string> &bin_override,
                         const std::optional<std::string> &expected_override);

}  // namespace sorvantel

#endif
