// The program table against the programs themselves: every row's sizes are
// the ones the program's main declares (read from its source), so that a
// changed constant on either side fails here instead of silently making every
// rate and "of limit" wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "programs.h"

namespace {

std::string read_text(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using SizeMap = std::map<std::string, uint64_t>;

SizeMap size_map(const sorvantel::ProblemSizes &sizes) {
  SizeMap map;
  for (const auto &[name, value] : sizes.all()) map[name] = value;
  return map;
}

// The sizes a program's main declares (`int n = 1024;` or `int n = extent;`
// with `static constexpr int extent = 1024;`), as the preprocessor sees them
// with SORVANTEL_LARGER_SIZES defined (larger) or not. Lines under other
// conditionals count in both.
SizeMap sizes_in_source(const std::string &source, bool larger) {
  static const std::regex constant(R"(^\s*(?:static\s+)?constexpr\s+(?:int|long)\s+(\w+)\s*=\s*(\d+)\s*;)");
  static const std::regex declaration(R"(^\s*int\s+(\w+)\s*=\s*(\w+)\s*;)");
  std::map<std::string, uint64_t> constants;
  SizeMap sizes;
  // Per open conditional: 1 when its current branch is seen in this mode, 0
  // when not, -1 for a conditional on anything else.
  std::vector<int> open;
  bool in_main = false;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (line.rfind("#if", 0) == 0) {
      if (line == "#ifdef SORVANTEL_LARGER_SIZES") open.push_back(larger ? 1 : 0);
      else if (line == "#ifndef SORVANTEL_LARGER_SIZES") open.push_back(larger ? 0 : 1);
      else open.push_back(-1);
      continue;
    }
    if (line.rfind("#else", 0) == 0 || line.rfind("#elif", 0) == 0) {
      if (!open.empty() && open.back() >= 0) open.back() = 1 - open.back();
      continue;
    }
    if (line.rfind("#endif", 0) == 0) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (std::find(open.begin(), open.end(), 0) != open.end()) continue;
    if (line.rfind("int main(", 0) == 0) in_main = true;
    else if (in_main && line == "}") break;
    else if (!in_main && std::regex_search(line, match, constant)) constants[match[1]] = std::stoull(match[2]);
    else if (in_main && std::regex_search(line, match, declaration)) {
      std::string value = match[2];
      if (std::isdigit((unsigned char)value[0])) sizes[match[1]] = std::stoull(value);
      else if (constants.count(value)) sizes[match[1]] = constants[value];
      else ADD_FAILURE() << "int " << match[1] << " = " << value << ": no such constant";
    }
  }
  return sizes;
}

struct DeclaredProgram {
  std::string folder;
  bool larger_sizes = false;
};

// sorvantel_program(NAME FOLDER ... [LARGER_OPTIMISED_SIZES]) in the build.
std::map<std::string, DeclaredProgram> declared_programs() {
  static const std::regex call(R"(^sorvantel_program\((\w+) ([\w-]+)([^)]*)\))");
  std::map<std::string, DeclaredProgram> programs;
  std::istringstream lines(read_text(std::string(SORVANTEL_SOURCE_DIR) + "/CMakeLists.txt"));
  std::string line;
  std::smatch match;
  while (std::getline(lines, line))
    if (std::regex_search(line, match, call))
      programs[match[1]] = {match[2], std::string(match[3]).find("LARGER_OPTIMISED_SIZES") != std::string::npos};
  return programs;
}

TEST(ProgramTable, SizesAreThoseOfEachProgramsSource) {
  auto declared = declared_programs();
  ASSERT_EQ(declared.size(), sorvantel::program_table().size()) << "programs the build declares";
  for (const auto &program : sorvantel::program_table()) {
    SCOPED_TRACE(program.name);
    ASSERT_EQ(declared.count(program.name), 1u) << "not declared in CMakeLists.txt";
    const DeclaredProgram &build = declared[program.name];
    EXPECT_EQ(build.folder, program.subsystem);
    std::string source = read_text(std::string(SORVANTEL_SOURCE_DIR) + "/" + build.folder + "/" + program.name + ".cpp");
    SizeMap in_source = sizes_in_source(source, false);
    EXPECT_FALSE(in_source.empty());
    EXPECT_EQ(size_map(program.sizes), in_source);
    // The optimised build sees SORVANTEL_LARGER_SIZES exactly when the build
    // declares larger sizes; the table must then hold what it picks.
    ASSERT_EQ(program.optimised_sizes.has_value(), build.larger_sizes);
    if (build.larger_sizes) {
      SizeMap larger = sizes_in_source(source, true);
      EXPECT_EQ(size_map(*program.optimised_sizes), larger);
      EXPECT_NE(larger, in_source) << "larger sizes declared, but the source picks the same";
    }
  }
}

// The source reader itself, on a small source with every form it reads.
TEST(ProgramTable, SourceReaderFollowsTheLargerSizesConditional) {
  const std::string source =
      "#ifdef SORVANTEL_LARGER_SIZES\nstatic constexpr int extent = 8000;\n#else\n"
      "static constexpr int extent = 4000;\n#endif\nstatic void f() { int q = 3; }\n"
      "int main(int argc, char **argv) {\n  int m = extent;\n#ifdef SORVANTEL_LARGER_SIZES\n  int steps = 7;\n"
      "#else\n  int steps = 5;\n#endif\n  int total;\n  for (int i = 0; i < 3; i++) {}\n}\nint later = 9;\n";
  EXPECT_EQ(sizes_in_source(source, false), (SizeMap{{"m", 4000}, {"steps", 5}}));
  EXPECT_EQ(sizes_in_source(source, true), (SizeMap{{"m", 8000}, {"steps", 7}}));
}

TEST(ProgramTable, FormulasEvaluateAsCWould) {
  sorvantel::ProblemSizes sizes{{"n", 10}, {"m", 3}};
  struct Case {
    const char *formula;
    uint64_t value;
  };
  const Case cases[] = {
      {"2*n*n*m", 600},       {"n*(n-1)/2", 45},  {"n*n*(n-1)/6", 150},  // divided last, as written
      {"n/3*3", 9},           {"n-m-2", 5},       {"8*(n*n + 4*n)", 1120},
      {"5*m*(n-2)^2", 960},   {"2^m^2", 512},     {" ( n + m ) * 2 ", 26},
  };
  for (const Case &c : cases) EXPECT_EQ(sorvantel::evaluate_formula(c.formula, sizes), c.value) << c.formula;
  for (const char *bad : {"", "n*", "(n+1", "n+1)", "2n", "n % 2", "n/(m-3)"})
    EXPECT_THROW(sorvantel::evaluate_formula(bad, sizes), std::invalid_argument) << bad;
  EXPECT_THROW(sorvantel::evaluate_formula("k*n", sizes), std::out_of_range);
}

// Two rows give the sum of their loop nests in closed form: the sums
// themselves, counted here, must agree at small and odd sizes too.
TEST(ProgramTable, ClosedFormsMatchTheirSums) {
  const auto *rootfactor = sorvantel::find_program("rootfactor");
  const auto *factorsubst = sorvantel::find_program("factorsubst");
  ASSERT_TRUE(rootfactor && factorsubst);
  for (uint64_t n : {1, 2, 3, 7, 100, 1024}) {
    uint64_t root = n * (n - 1) + 2 * n, subst = 2 * n * (n + 1) + n + 1;
    for (uint64_t i = 0; i < n; i++) {
      root += (n - 1 - i) * (2 * i + 1);
      subst += (n - i) * (4 * i + 3);
    }
    sorvantel::ProblemSizes sizes{{"n", n}};
    EXPECT_EQ(rootfactor->work(sizes), root) << n;
    EXPECT_EQ(factorsubst->work(sizes), subst) << n;
  }
}

}  // namespace

namespace {

// A last-level cache larger than the flush keeps what fits in it: those
// programs are named; with a cache no larger than the flush (this machine's
// 32 MiB L3 against 32770 KiB), none is. Fake cache sizes.
TEST(ProgramTable, ProgramsWhoseArraysFitACacheLargerThanTheFlushStartWarm) {
  std::vector<const sorvantel::ProgramDefinition *> programs;
  for (const char *name : {"scaleprod", "transpass", "blendvec", "absorbcube"})
    programs.push_back(sorvantel::find_program(name));
  const std::vector<std::string> variants{"optimised", "reference"};
  constexpr uint64_t MiB = uint64_t(1) << 20;
  struct Case {
    uint64_t cache;
    std::vector<std::string> warm;
  };
  const Case cases[] = {
      {32 * MiB, {}},
      {sorvantel::flush_bytes, {}},
      // transpass: 128 MB at the reference's sizes, 512 MB at the optimised build's.
      {300 * MiB, {"scaleprod", "transpass (reference)", "blendvec"}},
      {1024 * MiB, {"scaleprod", "transpass", "blendvec", "absorbcube"}},
  };
  for (const Case &c : cases) {
    auto warm = sorvantel::programs_starting_warm(c.cache, programs, variants);
    EXPECT_EQ(warm, c.warm) << c.cache;
    EXPECT_EQ(sorvantel::warm_start_note(c.cache, warm).empty(), c.warm.empty());
  }
  EXPECT_EQ(sorvantel::warm_start_note(300 * MiB, {"scaleprod", "transpass (reference)"}),
            "the last-level cache (300 MiB) is larger than the 32770 KiB flush: programs whose arrays fit in it start "
            "warm: scaleprod, transpass (reference)");
  // The runner's flush size is the runtime's.
  std::smatch match;
  std::string runtime = read_text(std::string(SORVANTEL_SOURCE_DIR) + "/utilities/sorvantel.cpp");
  ASSERT_TRUE(std::regex_search(runtime, match, std::regex(R"(int element_count = (\d+);)")));
  EXPECT_EQ(sorvantel::flush_bytes, std::stoull(match[1]) * sizeof(double));
}

}  // namespace
