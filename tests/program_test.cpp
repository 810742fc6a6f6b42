// Every built program, run as a process: the frame's outputs and the dump
// trigger, and the printed values listed in tests/program_values.txt.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

// One built executable. The program and variant pair locates it under the build directory, names
// its test cases and groups the rows of the values table.
struct Binary {
  std::string program;
  std::string variant;
  std::string path() const { return std::string(SORVANTEL_BUILD_DIR) + "/bin/" + variant + "/" + program; }
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter in messages instead of a dump of its bytes.
void PrintTo(const Binary &binary, std::ostream *out) { *out << binary.program << " (" << binary.variant << ")"; }

// The deliverable builds of every program the build declares
// (build/programs.txt: "name folder variant...").
std::vector<Binary> deliverable_binaries() {
  std::vector<Binary> binaries;
  std::ifstream list(std::string(SORVANTEL_BUILD_DIR) + "/programs.txt");
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream words(line);
    std::string name, folder, variant;
    words >> name >> folder;
    // The folder word is read only to step past it, and every word after it is a variant. A line
    // "name folder a reference b" therefore yields two binaries, a and b. On a blank line the
    // reads above have already failed, so nothing is added.
    while (words >> variant)
      if (variant != "reference" && variant != "reference-large") binaries.push_back({name, variant});
  }
  return binaries;
}

sorvantel::ProcessResult launch(const Binary &binary, std::vector<std::string> argv) {
  sorvantel::ProcessRequest request;
  request.path = binary.path();
  request.argv = std::move(argv);
  // A fixed team size makes the runs independent of the machine's core count and of the caller's
  // setting.
  request.environment["OMP_NUM_THREADS"] = "3";
  request.timeout_seconds = 600;
  return sorvantel::run_process(request);
}

// argv of argc entries with the given program name; the other entries are
// arbitrary texts, which a program never reads.
std::vector<std::string> arguments(int argc, const std::string &program_name) {
  // The argc must be at least 1, because argv[0] is assigned without a check.
  std::vector<std::string> argv(argc, "x");
  argv[0] = program_name;
  return argv;
}

class Frame : public ::testing::TestWithParam<Binary> {};

TEST_P(Frame, TimingRunWritesTheTimeLineAloneAndExitsWithZero) {
  // Each case misses part of the dump trigger: 42 entries with an empty name are one too few,
  // while 43 and 200 entries come with a name that is not empty. A single entry misses both.
  for (const auto &argv : {arguments(1, GetParam().program), arguments(42, ""), arguments(43, "scaleprod"),
                           arguments(200, "x")}) {
    sorvantel::ProcessResult result = launch(GetParam(), argv);
    ASSERT_TRUE(result.started) << result.start_error;
    EXPECT_EQ(result.exit_status, 0) << result.describe_ending();
    // regex_match must cover the whole text, so "0.012345\n" passes, while a second line or a
    // missing newline fails.
    EXPECT_TRUE(std::regex_match(result.stdout_text, std::regex("[0-9]+\\.[0-9]{6}\n"))) << result.stdout_text;
    EXPECT_EQ(result.stderr_text, "") << "argc " << argv.size() << ", argv[0] '" << argv[0] << "'";
  }
}

TEST_P(Frame, DumpTriggerWritesTheDumpAfterTheTimeLine) {
  // Two counts show that 43 is a lower bound and not an exact match. The dump only has to be
  // non-empty here; PrintedValues checks its contents.
  for (int argc : {43, 44}) {
    sorvantel::ProcessResult result = launch(GetParam(), arguments(argc, ""));
    EXPECT_EQ(result.exit_status, 0) << result.describe_ending();
    EXPECT_TRUE(std::regex_match(result.stdout_text, std::regex("[0-9]+\\.[0-9]{6}\n"))) << result.stdout_text;
    EXPECT_FALSE(result.stderr_text.empty()) << "argc " << argc;
  }
}

// GoogleTest requires names that are unique and made of letters, digits and underscores, so the
// program and variant must keep to those characters.
std::string binary_name(const ::testing::TestParamInfo<Binary> &info) {
  return info.param.program + "_" + info.param.variant;
}

INSTANTIATE_TEST_SUITE_P(Programs, Frame, ::testing::ValuesIn(deliverable_binaries()), binary_name);

// One row of tests/program_values.txt: "program variant check arguments... expected".
struct ValueCheck {
  std::string check;
  std::vector<long long> arguments;
  // Compared as text, never as a number: "1.0" does not match "1.00".
  std::string expected;
  std::string text;  // the row, for messages
};

struct ProgramValues {
  Binary binary;
  std::vector<ValueCheck> checks;
};

void PrintTo(const ProgramValues &values, std::ostream *out) { PrintTo(values.binary, out); }

// Rows are grouped only with the row group just before them, so all rows of one program and
// variant must stand together in the table. A later separate run would form a second entry with
// the same test name.
std::vector<ProgramValues> program_values() {
  std::vector<ProgramValues> programs;
  std::ifstream table(std::string(SORVANTEL_SOURCE_DIR) + "/tests/program_values.txt");
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() < 4) throw std::runtime_error("program_values.txt: short row: " + line);
    ValueCheck check{fields[2], {}, fields.back(), line};
    // Everything between the check name and the last field is an integer: "p v values 10 3 5 0.00"
    // gives the arguments 10, 3, 5 and the expected text "0.00". stoll throws on a word that does
    // not start with a number.
    for (size_t i = 3; i + 1 < fields.size(); i++) check.arguments.push_back(std::stoll(fields[i]));
    if (programs.empty() || programs.back().binary.program != fields[0] ||
        programs.back().binary.variant != fields[1])
      programs.push_back({{fields[0], fields[1]}, {}});
    programs.back().checks.push_back(check);
  }
  return programs;
}

// Reads a dump as it streams: the texts of the values the checks ask for, the
// number of values on each line, and the last byte.
class DumpScanner {
 public:
  // Keeps a reference, and matched_ is keyed by the addresses of the elements, so the vector must
  // outlive the scanner and stay unchanged.
  explicit DumpScanner(const std::vector<ValueCheck> &checks) : checks_(checks) {}

  // Chunks may split the dump anywhere, since a partial token stays in token_ until the next call.
  // A space ends a value and a newline ends only the line: "1.00 2.00 \n3.00 " gives three values,
  // one newline and lines of 2 and 1 values.
  void feed(const char *data, size_t size) {
    for (size_t i = 0; i < size; i++) {
      char c = data[i];
      last_byte_ = c;
      if (c == ' ') {
        record_value();
      } else if (c == '\n') {
        line_values_.push_back(values_on_line_);
        values_on_line_ = 0;
      } else {
        token_ += c;
      }
    }
  }

  // Lines as counts of values; a last line without newline counts too.
  std::vector<long long> lines() const {
    std::vector<long long> result = line_values_;
    if (values_on_line_ > 0) result.push_back(values_on_line_);
    return result;
  }

  long long values() const { return value_count_; }
  long long newlines() const { return (long long)line_values_.size(); }
  char last_byte() const { return last_byte_; }
  const std::map<long long, std::string> &wrong_values() const { return wrong_values_; }
  const std::map<const ValueCheck *, long long> &matched() const { return matched_; }

 private:
  // Positions count from 0 across the whole dump, regardless of lines. At most ten mismatches are
  // kept, so a dump that is wrong throughout does not flood the report.
  void record_value() {
    long long position = value_count_++;
    values_on_line_++;
    for (const ValueCheck &check : checks_) {
      if (!covers(check, position)) continue;
      if (token_ == check.expected)
        matched_[&check]++;
      else if (wrong_values_.size() < 10)
        wrong_values_[position] = token_ + " (row: " + check.text + ")";
    }
    token_.clear();
  }

  static bool covers(const ValueCheck &check, long long position) {
    if (check.check == "value") return position == check.arguments.at(0);
    if (check.check != "values") return false;
    // Start 10, count 3, step 5 covers positions 10, 15 and 20; 25 would be index 3 and is
    // refused. The step must not be 0, as it divides.
    long long start = check.arguments.at(0), count = check.arguments.at(1), step = check.arguments.at(2);
    return position >= start && (position - start) % step == 0 && (position - start) / step < count;
  }

  const std::vector<ValueCheck> &checks_;
  std::string token_;
  long long value_count_ = 0;
  long long values_on_line_ = 0;
  std::vector<long long> line_values_;
  char last_byte_ = 0;
  std::map<long long, std::string> wrong_values_;
  std::map<const ValueCheck *, long long> matched_;
};

class PrintedValues : public ::testing::TestWithParam<ProgramValues> {};

TEST_P(PrintedValues, DumpShowsTheListedValuesAndLineStructure) {
  const ProgramValues &program = GetParam();
  DumpScanner scanner(program.checks);
  sorvantel::ProcessRequest request;
  request.path = program.binary.path();
  request.argv = sorvantel::dump_trigger_argv();
  request.timeout_seconds = 600;
  // The dump is scanned as it arrives, so the test itself never holds the whole text.
  request.stderr_sink = [&](const char *data, size_t size) { scanner.feed(data, size); };
  sorvantel::ProcessResult result = sorvantel::run_process(request);
  ASSERT_TRUE(result.succeeded()) << result.start_error << result.describe_ending();

  for (const auto &[position, text] : scanner.wrong_values()) ADD_FAILURE() << "value " << position << ": " << text;
  std::vector<long long> lines = scanner.lines();
  // The first-line and last-line checks below call front() and back(), which need at least one
  // line.
  ASSERT_FALSE(lines.empty());
  for (const ValueCheck &check : program.checks) {
    SCOPED_TRACE(check.text);
    if (check.check == "value") {
      // The key is absent if the dump ended before this position or if the text there differed.
      EXPECT_EQ(scanner.matched().count(&check), 1u) << "position not in the dump";
    } else if (check.check == "values") {
      auto found = scanner.matched().find(&check);
      // Matches are counted because a dump that ends early produces no wrong values, only too few
      // right ones.
      EXPECT_EQ(found == scanner.matched().end() ? 0 : found->second, check.arguments.at(1));
    } else if (check.check == "count") {
      EXPECT_EQ(std::to_string(scanner.values()), check.expected);
    } else if (check.check == "newlines") {
      EXPECT_EQ(std::to_string(scanner.newlines()), check.expected);
    } else if (check.check == "first-line") {
      EXPECT_EQ(std::to_string(lines.front()), check.expected);
    } else if (check.check == "last-line") {
      EXPECT_EQ(std::to_string(lines.back()), check.expected);
    } else if (check.check == "lines") {
      long long start = check.arguments.at(0), count = check.arguments.at(1);
      // Checked before indexing into lines. A failed ASSERT leaves the test, so the rows after
      // this one are not examined.
      ASSERT_LE(start + count, (long long)lines.size()) << "the dump has " << lines.size() << " lines";
      for (long long i = start; i < start + count; i++)
        ASSERT_EQ(std::to_string(lines[i]), check.expected) << "line " << i;
    } else if (check.check == "middle-lines") {
      // Skips the first and last line: of five lines, indices 1 to 3 are compared. With one or two
      // lines there is nothing to compare and the check passes.
      for (size_t i = 1; i + 1 < lines.size(); i++)
        ASSERT_EQ(std::to_string(lines[i]), check.expected) << "line " << i;
    } else if (check.check == "closing-newline") {
      EXPECT_EQ(scanner.last_byte() == '\n' ? "yes" : "no", check.expected);
    } else {
      // A misspelt check name in the table fails the test instead of passing unnoticed.
      ADD_FAILURE() << "unknown check";
    }
  }
}

std::string program_name(const ::testing::TestParamInfo<ProgramValues> &info) {
  return info.param.binary.program + "_" + info.param.binary.variant;
}

INSTANTIATE_TEST_SUITE_P(Table, PrintedValues, ::testing::ValuesIn(program_values()), program_name);

}  // namespace
