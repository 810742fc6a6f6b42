// The compare command on the fixture results files: ratios, the U-test
// mark, the comparability check, the geometric mean, entries in one file only, failed
// runs and unreadable input.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "compare.h"

using namespace sorvantel;

namespace {

// Resolves names against the directory of this source file through __FILE__, not the working
// directory, so the source tree must be present when the test runs; a relative __FILE__ would
// still depend on where it is started.
std::string fixture(const std::string &name) {
  return (std::filesystem::path(__FILE__).parent_path() / "fixtures" / name).string();
}

// This file is A in every comparison of the two fixtures, and base_fixture_with also derives its
// variants from it, so an edit to it changes expected values in many tests below.
const std::string baseline_path = fixture("results-base.json");
const std::string candidate_path = fixture("results-faster.json");

// Linear search for the exact program, variant and thread count. The pointer refers into
// `comparison.entries`, so it is valid only while that comparison lives unchanged; null means the
// key has no row, and callers check that before they dereference.
const ComparedEntry *find_entry(const Comparison &comparison, const ResultKey &key) {
  for (const ComparedEntry &entry : comparison.entries)
    if (entry.key == key) return &entry;
  return nullptr;
}

// The comparison's standard output; its error messages go to `errors`.
std::string run_compare(const std::string &baseline, const std::string &candidate, int &status,
                        std::string *errors = nullptr) {
  // Both streams are captured apart, so a test can require that nothing reached standard output
  // while an error was reported.
  std::ostringstream out, diagnostics;
  CompareOptions options;
  options.baseline_path = baseline;
  options.candidate_path = candidate;
  status = compare_command(options, out, diagnostics);
  // Callers that pass no `errors` lose the diagnostics; `status` is set either way.
  if (errors) *errors = diagnostics.str();
  return out.str();
}

// A results file with one result, written to a temporary directory.
class TemporaryResults {
 public:
  // The process id keeps test processes that run at the same time apart. Within one process the
  // path depends on `name` alone, so two objects alive together need different names.
  explicit TemporaryResults(const std::string &name, const std::string &text)
      : path_((std::filesystem::temp_directory_path() /
               ("sorvantel-compare-test-" + std::to_string(getpid()) + "-" + name))
                  .string()) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it:
    // the file is complete before anyone asks for path().
    std::ofstream(path_) << text;
  }
  // The file lives as long as the object, so each read through path() has to happen before the
  // object leaves its scope.
  ~TemporaryResults() { std::filesystem::remove(path_); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Both arguments are pasted in as raw JSON, not as values: "[]" with "null" makes a failed run,
// "[1.0, 1.0]" with "1.0" a timed one. The covariance entry is fixed at 2.0, so a second result
// can be paired whatever happens to scaleprod.
std::string one_result_file(const std::string &seconds, const std::string &median) {
  return R"({"schema": "sorvantel-results/1", "host": "h", "results": [
    {"program": "scaleprod", "variant": "optimised", "threads": 4, "seconds": )" +
         seconds + R"(, "median": )" + median + R"(, "failures": []},
    {"program": "covariance", "variant": "optimised", "threads": 4, "seconds": [2.0, 2.0], "median": 2.0}]})";
}

}  // namespace

// The mark: the Mann-Whitney U test of the two runs' five repetition times
// each, p < 0.05 (fully separated samples of 5 and 5 give p = 2/252).
TEST(CompareResults, RatioIsCandidateOverBaselineWithTheMarkWhereTheUTestFindsAChange) {
  StoredResultsFile baseline = read_results_file(baseline_path);
  StoredResultsFile candidate = read_results_file(candidate_path);
  Comparison comparison = compare_results(baseline, candidate);

  // Medians and spreads as the two fixture files hold them.
  struct Case {
    ResultKey key;
    double expected_ratio;
    bool significant;
  };
  // The ratios are written as candidate median over baseline median: 0.016806 / 0.02104 is 0.7988,
  // a faster candidate, and 0.072491 / 0.058186 is 1.2459, a slower one. The last two lie within 1
  // % of 1 and must stay unmarked.
  const Case cases[] = {
      {{"scaleprod", "optimised", 15}, 0.016806 / 0.02104, true},     // 20 % faster, spreads 2 %
      {{"smoothline", "optimised", 4}, 0.072491 / 0.058186, true},    // 25 % slower
      {{"covariance", "optimised", 15}, 0.011832 / 0.011814, false},  // within 1.4 % and 1.2 % spreads
      {{"scaleprod", "reference", 1}, 6.563749 / 6.519405, false},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.key.program + " " + test.key.variant + " " + std::to_string(test.key.threads));
    const ComparedEntry *entry = find_entry(comparison, test.key);
    // ASSERT, not EXPECT, because the lines below dereference the pointer and the optionals; a
    // missing row then ends the test instead of crashing it.
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->ratio.has_value());
    EXPECT_NEAR(*entry->ratio, test.expected_ratio, 1e-12);
    EXPECT_EQ(entry->significant, test.significant);
    ASSERT_TRUE(entry->rank_test.has_value());
    EXPECT_FALSE(entry->too_few_repetitions);
    EXPECT_EQ(entry->significant, entry->rank_test->p_value < 0.05);
    // The combined spread is the plain sum of the two relative spreads, not their maximum or a
    // root of squares.
    EXPECT_NEAR(entry->combined_spread, *entry->baseline->spread + *entry->candidate->spread, 1e-15);
  }

  int status = -1;
  std::string output = run_compare(baseline_path, candidate_path, status);
  EXPECT_EQ(status, 0);
  // These searches pin column widths and rounding as well as values, so a change to the table's
  // layout has to be made here too. Ratios show three significant digits: 0.7988 prints as 0.799
  // and 1.2459 as 1.25.
  EXPECT_NE(output.find("scaleprod   optimised         15         0.0210         0.0168    0.799"), std::string::npos)
      << output;
  // The 0.008 is 2/252 = 0.0079 rounded, and the factor is the inverse of the ratio: 1 / 0.7988 =
  // 1.25.
  EXPECT_NE(output.find("0.799    3.25%      0.008  * 1.25\u00d7 faster"), std::string::npos) << output;
  EXPECT_NE(output.find("0.0118     1.00    2.49%      0.548    same speed"), std::string::npos) << output;
  EXPECT_NE(output.find("1.25    2.53%      0.008  * 1.25\u00d7 slower"), std::string::npos) << output;
}

TEST(CompareResults, GeometricMeanOfEveryRatioInBothFiles) {
  // Computed here straight from the files' medians.
  auto medians_of = [](const std::string &path) {
    std::map<std::tuple<std::string, std::string, int>, double> medians;
    nlohmann::json document = nlohmann::json::parse(std::ifstream(path));
    // The conversions to string, int and double throw on a value of the wrong type, so this loop
    // relies on every fixture result having a numeric median, not null.
    for (const auto &result : document["results"])
      medians[{result["program"], result["variant"], result["threads"]}] = result["median"];
    return medians;
  };
  auto baseline_medians = medians_of(baseline_path), candidate_medians = medians_of(candidate_path);
  double log_sum = 0;
  int count = 0;
  for (const auto &[key, median] : baseline_medians) {
    auto match = candidate_medians.find(key);
    // An entry in one file only has no ratio and must count in neither the sum nor the divisor.
    if (match == candidate_medians.end()) continue;
    // Averaging logarithms treats a speedup and an equal slowdown alike: ratios 2 and 0.5 sum to 0
    // here and give a mean of 1, where the arithmetic mean would give 1.25.
    log_sum += std::log(match->second / median);
    ++count;
  }
  double expected = std::exp(log_sum / count);

  Comparison comparison = compare_results(read_results_file(baseline_path), read_results_file(candidate_path));
  EXPECT_EQ(comparison.ratio_count, count);
  ASSERT_TRUE(comparison.geometric_mean.has_value());
  EXPECT_NEAR(*comparison.geometric_mean, expected, 1e-12);

  int status = -1;
  std::string output = run_compare(baseline_path, candidate_path, status);
  char line[80];
  // The plural fits because the fixtures share several entries; a single one prints as "1 ratio",
  // as the failed-run test expects.
  std::snprintf(line, sizeof line, "geometric mean of %d ratios: %.3f", count, expected);
  EXPECT_NE(output.find(line), std::string::npos) << output;
}

TEST(CompareResults, ListsEntriesPresentInOneFileOnly) {
  Comparison comparison = compare_results(read_results_file(baseline_path), read_results_file(candidate_path));
  // The size is asserted first because the next line indexes element 0.
  ASSERT_EQ(comparison.only_in_baseline.size(), 1u);
  EXPECT_EQ(comparison.only_in_baseline[0], (ResultKey{"gatherlane", "optimised", 15}));
  ASSERT_EQ(comparison.only_in_candidate.size(), 1u);
  EXPECT_EQ(comparison.only_in_candidate[0], (ResultKey{"sweepfill", "optimised", 15}));
  // An unpaired key goes into its only_in list and gets no row among the entries.
  EXPECT_EQ(find_entry(comparison, {"gatherlane", "optimised", 15}), nullptr);

  int status = -1;
  std::string output = run_compare(baseline_path, candidate_path, status);
  EXPECT_NE(output.find("only in A (1):\n  gatherlane optimised 15 threads\n"), std::string::npos) << output;
  EXPECT_NE(output.find("only in B (1):\n  sweepfill optimised 15 threads\n"), std::string::npos) << output;
  EXPECT_NE(output.find("baseline  A: " + baseline_path + "\n    host node17, date 2026-12-21T09:30:00Z, commit 4349ae47"),
            std::string::npos)
      << output;
}

TEST(CompareResults, FailedRunIsShownAndLeftOutOfTheGeometricMean) {
  TemporaryResults failed("failed.json", one_result_file("[]", "null"));
  TemporaryResults timed("timed.json", one_result_file("[1.0, 1.0]", "1.0"));
  // This file leaves out "median" and "host" on purpose: the medians 3.0 and 1.0 have to come from
  // the seconds.
  TemporaryResults slower("slower.json", R"({"schema": "sorvantel-results/1", "results": [
    {"program": "scaleprod", "variant": "optimised", "threads": 4, "seconds": [3.0]},
    {"program": "covariance", "variant": "optimised", "threads": 4, "seconds": [1.0, 1.0]}]})");

  Comparison comparison = compare_results(read_results_file(failed.path()), read_results_file(slower.path()));
  // The failed pair keeps its row. Entry 0 is scaleprod, the first result in both files, although
  // covariance would sort before it.
  ASSERT_EQ(comparison.entries.size(), 2u);
  EXPECT_FALSE(comparison.entries[0].ratio.has_value());
  EXPECT_EQ(comparison.ratio_count, 1);
  // Only covariance is left: 1.0 / 2.0 = 0.5.
  EXPECT_NEAR(*comparison.geometric_mean, 0.5, 1e-15);

  // Without median, spread or min and max, the file's seconds give them.
  comparison = compare_results(read_results_file(timed.path()), read_results_file(slower.path()));
  EXPECT_NEAR(*comparison.entries[0].ratio, 3.0, 1e-15);
  // With scaleprod timed in both files, its 3.0 / 1.0 joins covariance's 0.5, so the mean is the
  // square root of 1.5, about 1.225.
  EXPECT_NEAR(*comparison.geometric_mean, std::sqrt(3.0 * 0.5), 1e-15);

  int status = -1;
  std::string output = run_compare(failed.path(), slower.path(), status);
  // A failed run inside a readable file is a result to report, not an error of the command.
  EXPECT_EQ(status, 0);
  EXPECT_NE(output.find("failed           3.00        -        -          -     not compared: failed in A"), std::string::npos)
      << output;
  EXPECT_NE(output.find("geometric mean of 1 ratio: 0.500 (2.00\u00d7 faster)"), std::string::npos) << output;
}

TEST(CompareCommand, BadInputExitsWithOneAndNamesTheFile) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // Each message is matched as the start of the text after the path and ": ", which is why the
  // no-schema one can stop inside its parenthesis.
  const Case cases[] = {
      {"not-json.json", "{\"schema\": ", "not valid JSON"},
      {"other-schema.json", R"({"schema": "sorvantel-results/2", "results": []})",
       "unsupported schema \"sorvantel-results/2\" (expected \"sorvantel-results/1\")"},
      {"no-schema.json", R"({"results": []})", "not a results file (no \"schema\" field"},
      {"no-results.json", R"({"schema": "sorvantel-results/1"})", "no \"results\" array"},
      {"no-program.json", R"({"schema": "sorvantel-results/1", "results": [{"variant": "optimised", "threads": 1}]})",
       "results[0].program is missing"},
      {"text-threads.json",
       R"({"schema": "sorvantel-results/1", "results": [{"program": "p", "variant": "v", "threads": "four"}]})",
       "results[0].threads is not an integer"},
      {"text-median.json",
       R"({"schema": "sorvantel-results/1", "results": [{"program": "p", "variant": "v", "threads": 1, "median": "fast"}]})",
       "results[0].median is not a number"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    TemporaryResults bad(test.name, test.text);
    // Each bad file is tried on both sides, so an error in the candidate must be caught as well as
    // one in the baseline.
    for (bool bad_is_baseline : {true, false}) {
      int status = -1;
      std::string errors;
      std::string output = bad_is_baseline ? run_compare(bad.path(), candidate_path, status, &errors)
                                           : run_compare(baseline_path, bad.path(), status, &errors);
      EXPECT_EQ(status, 1);
      // With a bad candidate this also requires that nothing is printed about the good baseline
      // before both files have been read.
      EXPECT_EQ(output, "");
      EXPECT_NE(errors.find(bad.path() + ": " + test.message), std::string::npos) << errors;
    }
  }
  int status = -1;
  std::string missing = fixture("no-such-file.json");
  std::string errors;
  run_compare(missing, candidate_path, status, &errors);
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find(missing + ": cannot be opened for reading"), std::string::npos) << errors;
}

TEST(DescribeRatio, NamesTheFactorAndItsDirection) {
  // Below 1 the factor is the inverse, 1 / 0.8 = 1.25; above 1 it is the ratio itself. 1.004 and
  // 0.996 both round to 1.00 at three significant digits and are worded as the same speed.
  const std::pair<double, const char *> cases[] = {
      {0.8, "1.25\u00d7 faster"}, {1.25, "1.25\u00d7 slower"}, {1.004, "same speed"}, {0.996, "same speed"},
      {0.1, "10.0\u00d7 faster"}};
  for (const auto &[ratio, words] : cases) EXPECT_EQ(describe_ratio(ratio), words) << ratio;
}

namespace {

// The base fixture with some top-level fields replaced, as another run's file.
std::string base_fixture_with(const nlohmann::json &changes) {
  nlohmann::json document = nlohmann::json::parse(std::ifstream(baseline_path));
  // A top-level field is replaced whole, not merged: a new "variants" object drops every variant
  // it doesn't name.
  for (const auto &[key, value] : changes.items()) document[key] = value;
  return document.dump();
}

}  // namespace

// Runs on another machine or with another build are compared with a warning
// block naming every field that differs; --strict refuses them; the commit
// and the date are shown but never make runs incomparable.
TEST(CompareResults, RunsThatDifferInMachineOrBuildAreFlaggedAndStrictRefusesThem) {
  TemporaryResults other(
      "other-machine.json",
      base_fixture_with({{"host", "node42"},
                         {"cpu_model", "Other CPU"},
                         {"cores", 64},
                         {"compiler", "clang version 14.0.6"},
                         {"variants", {{"optimised", {{"flags", "-fopenmp -O3"}}}}},
                         {"git_commit", "0123456789abcdef0123456789abcdef01234567"},
                         {"date", "2026-12-22T08:00:00Z"}}));
  Comparability comparability = check_comparability(read_results_file(baseline_path), read_results_file(other.path()));
  std::set<std::string> fields;
  for (const auto &difference : comparability.differences) fields.insert(difference.field);
  // The changes name only the optimised variant, so the flags of reference and unoptimised differ
  // by being absent from the second file. Comparing sets ignores the order of the differences.
  EXPECT_EQ(fields, (std::set<std::string>{"host", "CPU model", "cores", "compiler", "flags of optimised",
                                           "flags of reference", "flags of unoptimised"}));
  std::set<std::string> expected_fields;
  for (const auto &difference : comparability.expected_differences) expected_fields.insert(difference.field);
  EXPECT_EQ(expected_fields, (std::set<std::string>{"commit", "date"}));
  // A fleet of hosts side by side: the machine fields are the point, the build still counts.
  Comparability fleet =
      check_comparability(read_results_file(baseline_path), read_results_file(other.path()), true);
  for (const auto &difference : fleet.differences)
    EXPECT_TRUE(difference.field == "compiler" || difference.field.rfind("flags of ", 0) == 0) << difference.field;

  int status = -1;
  std::string output = run_compare(baseline_path, other.path(), status);
  EXPECT_EQ(status, 0);
  // rfind with position 0 tests for a prefix: the warning has to be the first thing printed, ahead
  // of the file descriptions and the table.
  EXPECT_EQ(output.rfind("warning: these runs may not be comparable; they differ in:\n  host: A node17, B node42\n", 0), 0u)
      << output;
  EXPECT_NE(output.find("  compiler: A g++ (Debian 12.2.0-14+deb12u1) 12.2.0, B clang version 14.0.6\n"), std::string::npos);
  EXPECT_LT(output.find("commit: A 4349ae4"), output.find("program  "));

  std::ostringstream out, diagnostics;
  CompareOptions strict;
  strict.baseline_path = baseline_path;
  strict.candidate_path = other.path();
  strict.strict = true;
  // Status 2 keeps a refusal under --strict distinct from status 1, which stands for unreadable
  // input.
  EXPECT_EQ(compare_command(strict, out, diagnostics), 2);
  EXPECT_NE(diagnostics.str().find("not comparable (--strict)"), std::string::npos) << diagnostics.str();
  EXPECT_EQ(out.str().find("program  "), std::string::npos) << "no table under --strict";

  // The same run under another commit and date only: comparable, nothing flagged.
  TemporaryResults later("later.json", base_fixture_with({{"git_commit", "fedcba"}, {"date", "2026-12-23T00:00:00Z"}}));
  // `strict.strict` is still set from above, so a status of 0 here shows that commit and date
  // alone don't trigger the refusal.
  strict.candidate_path = later.path();
  std::ostringstream quiet_out, quiet_diagnostics;
  EXPECT_EQ(compare_command(strict, quiet_out, quiet_diagnostics), 0) << quiet_diagnostics.str();
  EXPECT_EQ(quiet_out.str().find("warning"), std::string::npos) << quiet_out.str();
}

// Three repetitions a side can never give p < 0.05: the row says "few" and
// carries no mark however far apart the times are. The JSON has the same.
TEST(CompareResults, TooFewRepetitionsAreSaidAndNeverMarked) {
  // Fully separated samples of 3 and 3 give the smallest two-sided p there is, 2 / 20 = 0.1. The
  // row's other numbers follow from the times: 2.01 / 1.01 = 1.99, and the spreads 0.02 / 1.01 and
  // 0.02 / 2.01 add up to 2.98 %.
  TemporaryResults few_a("few-a.json", one_result_file("[1.0, 1.01, 1.02]", "1.01"));
  TemporaryResults few_b("few-b.json", one_result_file("[2.0, 2.01, 2.02]", "2.01"));
  std::string json_path = few_a.path() + ".comparison.json";
  std::ostringstream out, diagnostics;
  CompareOptions options;
  options.baseline_path = few_a.path();
  options.candidate_path = few_b.path();
  options.json_path = json_path;
  ASSERT_EQ(compare_command(options, out, diagnostics), 0) << diagnostics.str();
  EXPECT_NE(out.str().find("1.99    2.98%  0.100 few    1.99\u00d7 slower"), std::string::npos) << out.str();
  nlohmann::json comparison = nlohmann::json::parse(std::ifstream(json_path));
  // The command wrote this file itself, so no TemporaryResults object removes it.
  std::filesystem::remove(json_path);
  const auto &entry = comparison["entries"][0];
  EXPECT_EQ(entry["program"], "scaleprod");
  EXPECT_NEAR(entry["p_value"].get<double>(), 0.1, 1e-12);
  EXPECT_EQ(entry["significant"], false);
  EXPECT_EQ(entry["too_few_repetitions"], true);
  EXPECT_EQ(comparison["comparable"], true);
}

// Text from the files reaches the terminal with its control bytes escaped:
// a host name cannot clear the screen.
TEST(CompareCommand, ControlBytesFromTheFilesAreEscaped) {
  TemporaryResults other("control-bytes.json", base_fixture_with({{"host", "node\x1b[2J"}}));
  int status = -1;
  std::string output = run_compare(baseline_path, other.path(), status);
  EXPECT_EQ(status, 0);
  // The host must differ from the baseline's for this line to appear at all; the escaped form is
  // the four visible characters \x1b. The next check covers the second place where the host is
  // printed.
  EXPECT_NE(output.find("  host: A node17, B node\\x1b[2J\n"), std::string::npos) << output;
  EXPECT_NE(output.find("    host node\\x1b[2J, date "), std::string::npos) << output;
  // Searching the whole output also catches a raw byte printed anywhere else.
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
}
