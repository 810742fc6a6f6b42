/*
 * Compares two stored benchmark runs, baseline A and candidate B, and reports the change as text
 * and, if asked, as JSON. compare_command reads both files, has check_comparability list where the
 * conditions of the runs differ, and then lets compare_results match the results by program,
 * variant and team size. The two printing functions and comparison_json work from those finished
 * structures and decide nothing about significance themselves. A Comparison holds pointers into
 * the two StoredResultsFile objects, so both must stay alive and unchanged while it is in use.
 */
#include "compare.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <tuple>

#include "history.h"
#include "output_file.h"
#include "statistics.h"
#include "text_format.h"

namespace sorvantel {

// std::tie compares program first, then variant, then threads, and this is the order of the maps
// built below. A field added to the key must go into both operators, or the maps and == would
// disagree on what is the same result.
bool ResultKey::operator<(const ResultKey &other) const {
  return std::tie(program, variant, threads) < std::tie(other.program, other.variant, other.threads);
}

bool ResultKey::operator==(const ResultKey &other) const {
  return std::tie(program, variant, threads) == std::tie(other.program, other.variant, other.threads);
}

ResultKey key_of(const ProgramResult &result) { return {result.program, result.variant, result.threads}; }

namespace {

// Text from a results file as it may go to a terminal: control characters
// (which could steer the terminal) become '?'.
std::string printable(const std::string &text) {
  // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative, so
  // below 0x20, and turn into '?'. Newlines and tabs are replaced too, which keeps a value on its
  // line. The length in bytes does not change.
  std::string shown = text;
  for (char &character : shown)
    if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) character = '?';
  return shown;
}

// emplace does not overwrite, so of several results with one key the first listed is kept. The
// pointers lead into file.results and are valid as long as that vector is.
std::map<ResultKey, const ProgramResult *> index_by_key(const StoredResultsFile &file) {
  std::map<ResultKey, const ProgramResult *> index;
  for (const ProgramResult &result : file.results) index.emplace(key_of(result), &result);
  return index;
}

std::string describe_key(const ResultKey &key) {
  return printable(key.program) + " " + printable(key.variant) + " " + threads_text(key.threads);
}

void print_file_line(std::ostream &out, const std::string &role, const StoredResultsFile &file) {
  out << role << file.path << "\n"
      << "    host " << (file.host.empty() ? "(unknown)" : printable(file.host)) << ", date "
      << (file.date.empty() ? "(unknown)" : printable(file.date)) << ", commit "
      << (file.git_commit ? printable(*file.git_commit) : std::string("(none)")) << "\n";
}

// Reads the median without a test, so it relies on failed() being true for every result that has
// none.
std::string seconds_or_failed(const ProgramResult &result) {
  return result.failed() ? "failed" : format_number(*result.median);
}

}  // namespace

Comparison compare_results(const StoredResultsFile &baseline, const StoredResultsFile &candidate) {
  Comparison comparison;
  std::map<ResultKey, const ProgramResult *> candidate_index = index_by_key(candidate);
  std::map<ResultKey, const ProgramResult *> baseline_index = index_by_key(baseline);
  std::vector<double> ratios;

  // Entries come out in the order of the baseline file, not in key order.
  for (const ProgramResult &result : baseline.results) {
    ResultKey key = key_of(result);
    // Compares addresses, not contents: the index holds the first listing, so a later result with
    // the same key has another address and is skipped.
    if (baseline_index.at(key) != &result) continue;  // a repeated listing
    auto match = candidate_index.find(key);
    if (match == candidate_index.end()) {
      comparison.only_in_baseline.push_back(key);
      continue;
    }
    ComparedEntry entry;
    entry.key = key;
    entry.baseline = &result;
    entry.candidate = match->second;
    // Both medians must be above zero: a zero in A would be a division by zero, and a zero in B
    // would give a ratio of 0, which describe_ratio would invert.
    if (!entry.baseline->failed() && !entry.candidate->failed() && *entry.baseline->median > 0 &&
        *entry.candidate->median > 0) {
      // Medians of 2.0 s in A and 1.5 s in B give 0.75, so B is faster. A missing spread counts as
      // 0; spreads of 0.02 and 0.03 add up to 0.05.
      double ratio = *entry.candidate->median / *entry.baseline->median;
      double baseline_spread = entry.baseline->spread.value_or(0);
      double candidate_spread = entry.candidate->spread.value_or(0);
      entry.ratio = ratio;
      entry.combined_spread = baseline_spread + candidate_spread;
      ratios.push_back(ratio);
    }
    // The test needs the single times, not the medians, so it has its own condition, and an entry
    // can have a test without a ratio. Such an entry is never marked significant.
    if (!entry.baseline->seconds.empty() && !entry.candidate->seconds.empty()) {
      entry.rank_test = mann_whitney_u(entry.baseline->seconds, entry.candidate->seconds);
      entry.ratio_interval = ratio_interval(entry.baseline->seconds, entry.candidate->seconds);
      entry.significant = entry.ratio && entry.rank_test->p_value < significance_level;
      // Asks whether the test could have reached the level at all with this many times. An exact
      // two-sided test of 3 against 3 distinct times cannot go below 2/20 = 0.1, while 4 against 4
      // can reach 2/70, about 0.029.
      entry.too_few_repetitions = entry.rank_test->smallest_p_value >= significance_level;
    }
    comparison.entries.push_back(entry);
  }
  // The second pass finds keys that the baseline lacks. The address test again drops repeated
  // listings, so a key is named once.
  for (const ProgramResult &result : candidate.results) {
    ResultKey key = key_of(result);
    if (candidate_index.at(key) == &result && !baseline_index.count(key)) comparison.only_in_candidate.push_back(key);
  }
  // Without ratios the mean stays empty instead of being a number. A geometric mean suits ratios:
  // 0.5 and 2 average to 1, where the arithmetic mean would give 1.25.
  comparison.ratio_count = static_cast<int>(ratios.size());
  if (!ratios.empty()) comparison.geometric_mean = geometric_mean(ratios);
  return comparison;
}

// Expects a ratio above 0. The factor is turned to be at least 1, so 0.5 becomes a factor of 2 and
// "faster", and 2 the same factor and "slower". The test for equal speed is made on the formatted
// text, so a factor that would be shown as 1.00 is not called a change.
std::string describe_ratio(double ratio) {
  double factor = ratio < 1 ? 1 / ratio : ratio;
  if (format_number(factor) == "1.00") return "same speed";
  return format_factor(factor) + (ratio < 1 ? " faster" : " slower");
}

namespace {

// As both sides get the same word for a missing value, a field missing from both files does not
// count as a difference, while one missing from a single file does.
std::string text_or_unknown(const std::string &text) { return text.empty() ? "(unknown)" : text; }

// A count or a number of bytes from a file's metadata.
std::string count_text(const std::optional<double> &value) {
  return format_optional(value, [](double count) { return format_fixed(count, 0); }, "(unknown)");
}

// How the threads were placed: the binding text when the file has one, else
// the older bind flag.
std::string binding_text(const StoredResultsFile &file) {
  if (file.settings.binding) return *file.settings.binding;
  if (file.settings.bind) return *file.settings.bind ? "bound" : "not bound";
  return "(unknown)";
}

std::string commit_text(const StoredResultsFile &file) {
  // Calls another overload, the one with four arguments, not itself.
  return commit_text(file.git_commit, file.git_dirty, CommitForm::full, "(unknown)");
}

// The value each file gives a named entry of a list of pairs, "(none)" when absent.
void compare_pairs(const std::string &prefix, const std::vector<std::pair<std::string, std::string>> &baseline,
                   const std::vector<std::pair<std::string, std::string>> &candidate,
                   std::vector<MetadataDifference> &differences) {
  // Maps a name to its baseline and candidate values. Baseline A=1, B=2 and candidate B=3, C=4
  // give A: 1 and (none), B: 2 and 3, C: (none) and 4. A name repeated within one list keeps its
  // last value. The map sorts by name, so the order of the lists in the files makes no difference.
  std::map<std::string, std::pair<std::string, std::string>> values;
  for (const auto &[name, value] : baseline) values[name] = {value, "(none)"};
  for (const auto &[name, value] : candidate) {
    auto found = values.find(name);
    if (found == values.end())
      values[name] = {"(none)", value};
    else
      found->second.second = value;
  }
  for (const auto &[name, pair] : values)
    if (pair.first != pair.second) differences.push_back({prefix + name, pair.first, pair.second});
}

std::string p_value_text(const ComparedEntry &entry) {
  // The longest usual text, such as "0.100 few", has nine characters, the width print_comparison
  // gives this column.
  if (!entry.rank_test) return "-";
  return format_fixed(entry.rank_test->p_value, 3) + (entry.too_few_repetitions ? " few" : "");
}

}  // namespace

Comparability check_comparability(const StoredResultsFile &baseline, const StoredResultsFile &candidate,
                                  bool machines_may_differ) {
  Comparability result;
  // Appends to result.differences, the same list compare_pairs is given, so the fields are
  // reported in the order of the calls below.
  auto check = [&](const std::string &field, const std::string &a, const std::string &b) {
    if (a != b) result.differences.push_back({field, a, b});
  };
  // Left out when the caller compares different machines on purpose; these four fields would then
  // differ as a matter of course.
  if (!machines_may_differ) {
    check("host", text_or_unknown(baseline.host), text_or_unknown(candidate.host));
    check("CPU model", text_or_unknown(baseline.cpu_model), text_or_unknown(candidate.cpu_model));
    check("cores", count_text(baseline.cores), count_text(candidate.cores));
    check("memory bytes", count_text(baseline.memory_bytes), count_text(candidate.memory_bytes));
  }
  check("compiler", text_or_unknown(baseline.compiler), text_or_unknown(candidate.compiler));
  compare_pairs("flags of ", baseline.variants, candidate.variants, result.differences);
  check("OpenMP runtime", text_or_unknown(baseline.openmp.runtime), text_or_unknown(candidate.openmp.runtime));
  check("OpenMP version", text_or_unknown(baseline.openmp.version), text_or_unknown(candidate.openmp.version));
  compare_pairs("environment ", baseline.openmp.environment, candidate.openmp.environment, result.differences);
  check("binding", binding_text(baseline), binding_text(candidate));
  // No count: rounds until each median's interval reached the run's precision.
  auto repetitions_text = [](const std::optional<int> &count) { return count ? std::to_string(*count) : "auto"; };
  check("repetitions", repetitions_text(baseline.settings.repetitions), repetitions_text(candidate.settings.repetitions));
  // Commit and date normally change between two runs, so they go into a list of their own, which
  // is printed without the warning and is not counted by --strict.
  if (commit_text(baseline) != commit_text(candidate))
    result.expected_differences.push_back({"commit", commit_text(baseline), commit_text(candidate)});
  if (baseline.date != candidate.date)
    result.expected_differences.push_back({"date", text_or_unknown(baseline.date), text_or_unknown(candidate.date)});
  return result;
}

// Names and values come from the results files, so they all pass through printable. The closing
// empty line is written even when nothing differs, as it parts this block from the comparison.
void print_comparability(const Comparability &comparability, std::ostream &out) {
  if (!comparability.comparable()) {
    out << "warning: these runs may not be comparable; they differ in:\n";
    for (const MetadataDifference &difference : comparability.differences)
      out << "  " << printable(difference.field) << ": A " << printable(difference.baseline) << ", B "
          << printable(difference.candidate) << "\n";
  }
  for (const MetadataDifference &difference : comparability.expected_differences)
    out << printable(difference.field) << ": A " << printable(difference.baseline) << ", B "
        << printable(difference.candidate) << "\n";
  out << "\n";
}

void print_comparison(const StoredResultsFile &baseline, const StoredResultsFile &candidate,
                      const Comparison &comparison, std::ostream &out) {
  print_file_line(out, "baseline  A: ", baseline);
  print_file_line(out, "candidate B: ", candidate);
  out << "ratio = B median / A median (< 1: B is faster); spread = A spread + B spread, relative;\n"
         "p = two-sided Mann-Whitney U test of the repetition times; * = p < "
      << format_setting(significance_level)
      << ", a change the noise does not explain;\n"
         "few = too few repetitions for the test to reach that level (at least 4 in each run are needed);\n"
         "[low-high] = the 95% interval of the ratio (distribution-free, from the U test's distribution).\n\n";

  // 7 is the length of the headings "program" and "variant", the least width of their columns.
  // Measuring the raw names is enough, since printable replaces byte for byte.
  std::size_t program_width = 7, variant_width = 7;
  for (const ComparedEntry &entry : comparison.entries) {
    program_width = std::max(program_width, entry.key.program.size());
    variant_width = std::max(variant_width, entry.key.variant.size());
  }
  out << std::left << std::setw(program_width) << "program" << "  " << std::setw(variant_width) << "variant"
      << std::right << "  threads" << "     A median s" << "     B median s" << "    ratio" << "   spread"
      << "          p" << "    change [95% interval of the ratio]\n";
  for (const ComparedEntry &entry : comparison.entries) {
    // std::setw holds for the next item only, while std::left and std::right stay in force. Hence
    // each row sets the widths again and switches back to the left for its names.
    out << std::left << std::setw(program_width) << printable(entry.key.program) << "  " << std::setw(variant_width)
        << printable(entry.key.variant) << std::right << "  " << std::setw(7) << entry.key.threads << "  " << std::setw(13)
        << seconds_or_failed(*entry.baseline) << "  " << std::setw(13) << seconds_or_failed(*entry.candidate);
    // An entry without a ratio still gets its row, with dashes in the three number columns, so
    // that no matched result disappears from the table.
    if (entry.ratio) {
      out << "  " << std::setw(7) << format_number(*entry.ratio) << "  " << std::setw(7)
          << format_percent(entry.combined_spread) << "  " << std::setw(9) << p_value_text(entry) << "  "
          << (entry.significant ? "* " : "  ") << describe_ratio(*entry.ratio);
      if (entry.ratio_interval)
        out << " [" << format_number(entry.ratio_interval->low) << "-" << format_number(entry.ratio_interval->high) << "]";
    } else {
      out << "        -        -          -     not compared: "
          << (entry.baseline->failed() && entry.candidate->failed() ? "failed in both"
              : entry.baseline->failed()                            ? "failed in A"
                                                                    : "failed in B");
    }
    out << "\n";
  }
  if (comparison.entries.empty()) out << "(no program, variant and team size is in both files)\n";

  out << "\n";
  if (comparison.geometric_mean) {
    out << "geometric mean of " << comparison.ratio_count << " ratio" << (comparison.ratio_count == 1 ? "" : "s")
        << ": " << format_number(*comparison.geometric_mean) << " (" << describe_ratio(*comparison.geometric_mean)
        << ")\n";
  } else {
    out << "geometric mean: none (no ratio to average)\n";
  }
  // Prints nothing for an empty list, not even the heading.
  auto print_only = [&out](const char *heading, const std::vector<ResultKey> &keys) {
    if (keys.empty()) return;
    out << "\n" << heading << " (" << keys.size() << "):\n";
    for (const ResultKey &key : keys) out << "  " << describe_key(key) << "\n";
  };
  print_only("only in A", comparison.only_in_baseline);
  print_only("only in B", comparison.only_in_candidate);
}

// Writes the full numbers, not the rounded ones of the table, and null where a value is missing.
// Strings go in without printable, because the JSON writer escapes control characters below 0x20
// itself. ordered_json keeps the fields in the order written here.
std::string comparison_json(const StoredResultsFile &baseline, const StoredResultsFile &candidate,
                            const Comparability &comparability, const Comparison &comparison) {
  using Json = nlohmann::ordered_json;
  auto optional_number = [](const std::optional<double> &value) { return value ? Json(*value) : Json(); };
  auto differences = [](const std::vector<MetadataDifference> &list) {
    // Made an array from the start, so an empty list is written as [] and not as null.
    Json array = Json::array();
    for (const auto &difference : list)
      array.push_back({{"field", difference.field}, {"baseline", difference.baseline}, {"candidate", difference.candidate}});
    return array;
  };
  Json entries = Json::array();
  for (const ComparedEntry &entry : comparison.entries) {
    // combined_spread is a plain number without a mark for "missing", so the presence of the ratio
    // decides whether it is written or null.
    Json item{{"program", entry.key.program},
              {"variant", entry.key.variant},
              {"threads", entry.key.threads},
              {"baseline_median", optional_number(entry.baseline->median)},
              {"candidate_median", optional_number(entry.candidate->median)},
              {"ratio", optional_number(entry.ratio)},
              {"combined_spread", entry.ratio ? Json(entry.combined_spread) : Json()},
              {"ratio_low", entry.ratio_interval ? Json(entry.ratio_interval->low) : Json()},
              {"ratio_high", entry.ratio_interval ? Json(entry.ratio_interval->high) : Json()},
              {"u", entry.rank_test ? Json(entry.rank_test->u) : Json()},
              {"p_value", entry.rank_test ? Json(entry.rank_test->p_value) : Json()},
              {"significant", entry.significant},
              {"too_few_repetitions", entry.too_few_repetitions}};
    entries.push_back(item);
  }
  auto keys = [](const std::vector<ResultKey> &list) {
    Json array = Json::array();
    for (const ResultKey &key : list)
      array.push_back({{"program", key.program}, {"variant", key.variant}, {"threads", key.threads}});
    return array;
  };
  Json document{{"baseline", baseline.path},
                {"candidate", candidate.path},
                {"comparable", comparability.comparable()},
                {"differences", differences(comparability.differences)},
                {"expected_differences", differences(comparability.expected_differences)},
                {"significance_level", significance_level},
                {"entries", entries},
                {"geometric_mean", optional_number(comparison.geometric_mean)},
                {"only_in_baseline", keys(comparison.only_in_baseline)},
                {"only_in_candidate", keys(comparison.only_in_candidate)}};
  return document.dump(2) + "\n";
}

// Gives 0 when the comparison was made, 1 when a file could not be read or written, and 2 when
// --strict refuses runs that are not comparable.
int compare_command(const CompareOptions &options, std::ostream &out, std::ostream &diagnostics) {
  if (options.json_path) {
    // Done before anything is read, with the inputs named as the user knows them. For the baseline
    // "last" the input to protect is the history file, not a file called "last".
    std::vector<NamedFile> inputs = {{"B", options.candidate_path}};
    inputs.push_back(options.baseline_path == "last" ? NamedFile{"the history", options.history_path}
                                                     : NamedFile{"A", options.baseline_path});
    check_output_files(inputs, {{"--json", *options.json_path}});
  }
  StoredResultsFile baseline, candidate;
  try {
    // The candidate must be read before the history is searched, since newest_comparable_run
    // chooses the baseline to fit it. A baseline given by path is read first, so its error is the
    // one shown if both files are bad.
    if (options.baseline_path != "last") baseline = read_results_file(options.baseline_path);
    candidate = read_results_file(options.candidate_path);
    if (options.baseline_path == "last") baseline = newest_comparable_run(options.history_path, candidate);
  } catch (const std::runtime_error &error) {  // ResultsFileError, HistoryError
    diagnostics << "sorvantel compare: " << error.what() << "\n";
    return 1;
  }
  Comparability comparability = check_comparability(baseline, candidate);
  print_comparability(comparability, out);
  // Comes after print_comparability, so the user has seen which fields differ. The flush puts that
  // text out before the message on the other stream.
  if (options.strict && !comparability.comparable()) {
    out.flush();
    diagnostics << "sorvantel compare: the runs are not comparable (--strict): they differ in "
                << comparability.differences.size() << " field" << (comparability.differences.size() == 1 ? "" : "s")
                << "\n";
    return 2;
  }
  Comparison comparison = compare_results(baseline, candidate);
  print_comparison(baseline, candidate, comparison, out);
  if (options.json_path) {
    // The table is already printed by now, so a failed write costs the JSON file and the exit
    // code, not the comparison.
    try {
      write_output_file(*options.json_path, comparison_json(baseline, candidate, comparability, comparison), diagnostics);
    } catch (const std::runtime_error &error) {
      diagnostics << "sorvantel compare: --json: " << error.what() << "\n";
      return 1;
    }
  }
  // A slower candidate still gives 0, even when the change is significant; a script that needs the
  // verdict must read it from the JSON.
  return 0;
}

}  // namespace sorvantel
