/*
 * Matches two runs' results by key, computes ratios and rank tests for the pairs, and renders the
 * outcome as a table or as JSON. compare_results does the matching and compare_entry the
 * arithmetic; both printing paths read the Comparison they fill, whose entries point into the two
 * results files. check_comparability works apart from this on the files' metadata, and its result
 * is only shown, never used to hold back a ratio. Text taken from the files' metadata and keys
 * goes through terminal_safe on its way to the terminal.
 */
#include "compare.h"

#include <algorithm>
#include <iomanip>
#include <map>

#include "output_file.h"
#include "statistics.h"
#include "text_format.h"

namespace sorvantel {

namespace {

std::string text_or_unknown(const std::string &text) { return text.empty() ? "(unknown)" : text; }

// A count or a number of bytes from a file's metadata.
std::string count_text(const std::optional<double> &value) {
  // Zero decimals keep large byte counts whole, such as 17179869184, so the texts can be compared
  // in place of the numbers.
  return format_optional(value, [](double count) { return format_fixed(count, 0); }, "(unknown)");
}

// How the threads were placed: the binding text when the file has one, else
// the older bind flag.
std::string binding_text(const StoredResultsFile &file) {
  if (file.settings.binding) return *file.settings.binding;
  if (file.settings.bind) return *file.settings.bind ? "bound" : "not bound";
  return "(unknown)";
}

// The value each file gives a named entry of a list of pairs, "(none)" when absent.
void compare_pairs(const std::string &prefix, const std::vector<std::pair<std::string, std::string>> &baseline,
                   const std::vector<std::pair<std::string, std::string>> &candidate,
                   std::vector<MetadataDifference> &differences) {
  // Merges both lists by name, so their order in the files does not matter and the differences
  // come out sorted. A name only in the baseline keeps "(none)" as its second value; try_emplace
  // supplies "(none)" as the first only for a name the baseline lacks. For example, A with x=1 and
  // B with x=1, y=2 give one difference, y: "(none)" against "2".
  std::map<std::string, std::pair<std::string, std::string>> values;
  for (const auto &[name, value] : baseline) values[name] = {value, "(none)"};
  for (const auto &[name, value] : candidate) values.try_emplace(name, "(none)", "").first->second.second = value;
  for (const auto &[name, pair] : values)
    if (pair.first != pair.second) differences.push_back({prefix + name, pair.first, pair.second});
}

void print_file_line(std::ostream &out, const std::string &role, const StoredResultsFile &file) {
  out << role << file.path << "\n"
      << "    host " << terminal_safe(text_or_unknown(file.host)) << ", date "
      << terminal_safe(text_or_unknown(file.date)) << ", commit " << terminal_safe(file.git_commit.value_or("(none)"))
      << "\n";
}

std::string seconds_or_failed(const ProgramResult &result) {
  // A result without a median is shown as failed, whatever the reason for its absence.
  return format_optional(result.median, format_number, "failed");
}

}  // namespace

// Absent values become null, so a reader can tell "not computed" from a number and finds the same
// fields in every entry. The entries' pointers are followed here, so both files must still be
// alive.
std::string comparison_json(const StoredResultsFile &baseline, const StoredResultsFile &candidate,
                            const Comparability &comparability, const Comparison &comparison) {
  Json entries = Json::array();
  for (const ComparedEntry &entry : comparison.entries) {
    entries.push_back({{"program", entry.key.program},
                       {"variant", entry.key.variant},
                       {"threads", entry.key.threads},
                       {"baseline_median", entry.baseline->median},
                       {"candidate_median", entry.candidate->median},
                       {"ratio", entry.ratio},
                       {"combined_spread", entry.ratio ? Json(entry.combined_spread) : Json()},
                       {"ratio_low", entry.ratio_interval ? Json(entry.ratio_interval->low) : Json()},
                       {"ratio_high", entry.ratio_interval ? Json(entry.ratio_interval->high) : Json()},
                       {"u", entry.rank_test ? Json(entry.rank_test->u) : Json()},
                       {"p_value", entry.rank_test ? Json(entry.rank_test->p_value) : Json()},
                       {"significant", entry.significant},
                       {"too_few_repetitions", entry.too_few_repetitions}});
  }
  Json document{{"baseline", baseline.path},
                {"candidate", candidate.path},
                {"comparable", comparability.comparable()},
                {"differences", comparability.differences},
                {"expected_differences", comparability.expected_differences},
                {"significance_level", significance_level},
                {"entries", entries},
                {"geometric_mean", comparison.geometric_mean},
                {"only_in_baseline", comparison.only_in_baseline},
                {"only_in_candidate", comparison.only_in_candidate}};
  return document.dump(2) + "\n";
}

// Keeps the addresses of both arguments, so the returned entry is valid only while they stay where
// they are; do not pass temporaries.
ComparedEntry compare_entry(const ProgramResult &baseline, const ProgramResult &candidate) {
  ComparedEntry entry;
  entry.key = baseline.key();
  entry.baseline = &baseline;
  entry.candidate = &candidate;
  // Treats a missing median like zero, which also keeps the division from meeting a zero baseline.
  // Medians of 2.0 s and 1.6 s give the ratio 0.8; spreads of 0.03 and 0.02 add up to 0.05, a
  // missing one counting as 0.
  if (baseline.median.value_or(0) > 0 && candidate.median.value_or(0) > 0) {
    entry.ratio = *candidate.median / *baseline.median;
    entry.combined_spread = baseline.spread.value_or(0) + candidate.spread.value_or(0);
  }
  // Depends on the samples and not on the medians, so it is a separate condition from the ratio;
  // an entry may have either without the other.
  if (!baseline.seconds.empty() && !candidate.seconds.empty()) {
    entry.rank_test = mann_whitney_u(baseline.seconds, candidate.seconds);
    entry.ratio_interval = ratio_interval(baseline.seconds, candidate.seconds);
    // Without a ratio there is no change to mark, so significance requires one even when the test
    // has run.
    entry.significant = entry.ratio && entry.rank_test->p_value < significance_level;
    // The smallest p depends on the sample sizes. Six times split into 3 and 3 in 20 ways, so a
    // two-sided p is at least 2/20 = 0.1 and the flag is set; 4 and 4 split in 70 ways, and 2/70,
    // about 0.029, can pass.
    entry.too_few_repetitions = entry.rank_test->smallest_p_value >= significance_level;
  }
  return entry;
}

// Walks the baseline once and takes each match out of the candidate's map, so what is left at the
// end is in the candidate alone. The result refers to both files, which must outlive it.
Comparison compare_results(const StoredResultsFile &baseline, const StoredResultsFile &candidate) {
  // A file lists each key once (the reader refuses one listed twice).
  Comparison comparison;
  std::map<ResultKey, const ProgramResult *> unmatched;  // of the candidate
  for (const ProgramResult &result : candidate.results) unmatched.emplace(result.key(), &result);
  std::vector<double> ratios;
  for (const ProgramResult &result : baseline.results) {
    auto match = unmatched.find(result.key());
    if (match == unmatched.end()) {
      comparison.only_in_baseline.push_back(result.key());
      continue;
    }
    comparison.entries.push_back(compare_entry(result, *match->second));
    unmatched.erase(match);
    // A pair without a ratio stays listed in entries but has no part in the mean.
    if (comparison.entries.back().ratio) ratios.push_back(*comparison.entries.back().ratio);
  }
  // Goes over the file's own list and not the map, whose order is by key, so these keys keep the
  // candidate file's order.
  for (const ProgramResult &result : candidate.results)
    if (unmatched.count(result.key())) comparison.only_in_candidate.push_back(result.key());
  comparison.ratio_count = static_cast<int>(ratios.size());
  // Left unset when there is no ratio, so callers can tell "nothing to average" from a mean of 1.
  if (!ratios.empty()) comparison.geometric_mean = geometric_mean(ratios);
  return comparison;
}

std::string describe_ratio(double ratio) {
  // Turned over below 1 so that the factor is never smaller than 1 for a positive ratio: 0.8
  // becomes 1.25 and reads as faster, 1.25 stays and reads as slower. A ratio of 0 must not come
  // here.
  double factor = ratio < 1 ? 1 / ratio : ratio;
  // Compared as formatted text, so a factor that would be displayed as 1.00 is called the same
  // speed and not "1.00 slower".
  if (format_number(factor) == "1.00") return "same speed";
  return format_factor(factor) + (ratio < 1 ? " faster" : " slower");
}

std::string p_value_text(const ComparedEntry &entry) {
  if (!entry.rank_test) return "-";
  return format_fixed(entry.rank_test->p_value, 3) + (entry.too_few_repetitions ? " few" : "");
}

std::vector<std::string> comparison_legend() {
  // The level is formatted from the constant, so the legend follows it when it changes.
  return {"ratio = B median / A median (< 1: B is faster); spread = A spread + B spread, relative;",
          "p = two-sided Mann-Whitney U test of the repetition times; * = p < " + format_setting(significance_level) +
              ", a change the noise does not explain;",
          "few = too few repetitions for the test to reach that level (at least 4 in each run are needed);",
          "[low-high] = the 95% interval of the ratio (distribution-free, from the U test's distribution)."};
}

std::string interval_text(const ComparedEntry &entry) {
  if (!entry.ratio_interval) return "";
  return "[" + format_number(entry.ratio_interval->low) + "-" + format_number(entry.ratio_interval->high) + "]";
}

std::string verdict_text(const ComparedEntry &entry) {
  // Reads the ratio unchecked: the caller must have made sure there is one, as print_comparison
  // does. The two blanks stand in for the star to keep the texts aligned.
  return (entry.significant ? "* " : "  ") + describe_ratio(*entry.ratio);
}

Comparability check_comparability(const StoredResultsFile &baseline, const StoredResultsFile &candidate,
                                  bool machines_may_differ) {
  Comparability result;
  auto check = [&](const std::string &field, const std::string &a, const std::string &b) {
    // Compares the raw texts and replaces empty ones only for display, so two runs that both lack
    // a field do not differ in it, while one empty side does count.
    if (a != b) result.differences.push_back({field, text_or_unknown(a), text_or_unknown(b)});
  };
  if (!machines_may_differ) {
    check("host", baseline.host, candidate.host);
    check("CPU model", baseline.cpu_model, candidate.cpu_model);
    check("cores", count_text(baseline.cores), count_text(candidate.cores));
    // Compared only when both files have it; the other counts here treat a value missing on one
    // side as a difference.
    if (baseline.allowed_processors && candidate.allowed_processors)
      check("processors allowed", count_text(baseline.allowed_processors), count_text(candidate.allowed_processors));
    check("memory bytes", count_text(baseline.memory_bytes), count_text(candidate.memory_bytes));
  }
  check("compiler", baseline.compiler, candidate.compiler);
  // compare_pairs appends to differences itself, so its findings make the runs incomparable just
  // as those of check do.
  compare_pairs("flags of ", baseline.variants, candidate.variants, result.differences);
  check("OpenMP runtime", baseline.openmp.runtime, candidate.openmp.runtime);
  check("OpenMP version", baseline.openmp.version, candidate.openmp.version);
  compare_pairs("environment ", baseline.openmp.environment, candidate.openmp.environment, result.differences);
  check("binding", binding_text(baseline), binding_text(candidate));
  // No count: rounds until each median's interval reached the run's precision.
  auto repetitions_text = [](const std::optional<int> &count) { return count ? std::to_string(*count) : "auto"; };
  // A fixed count and an adaptive run differ ("10" against "auto"), but two adaptive runs agree
  // here however many launches each took.
  check("repetitions", repetitions_text(baseline.settings.repetitions), repetitions_text(candidate.settings.repetitions));
  auto commit = [](const StoredResultsFile &file) {
    // The dirty flag goes into the text along with the commit, and the same text serves for the
    // comparison and for display.
    return commit_text(file.git_commit, file.git_dirty, CommitForm::full, "(unknown)");
  };
  if (commit(baseline) != commit(candidate))
    result.expected_differences.push_back({"commit", commit(baseline), commit(candidate)});
  if (baseline.date != candidate.date)
    result.expected_differences.push_back({"date", text_or_unknown(baseline.date), text_or_unknown(candidate.date)});
  return result;
}

void print_comparability(const Comparability &comparability, std::ostream &out) {
  auto print = [&out](const char *indent, const MetadataDifference &difference) {
    out << indent << terminal_safe(difference.field) << ": A " << terminal_safe(difference.baseline) << ", B "
        << terminal_safe(difference.candidate) << "\n";
  };
  // The warning depends on differences alone; a new commit or date is printed below without it and
  // without indentation.
  if (!comparability.comparable()) out << "warning: these runs may not be comparable; they differ in:\n";
  for (const MetadataDifference &difference : comparability.differences) print("  ", difference);
  for (const MetadataDifference &difference : comparability.expected_differences) print("", difference);
  out << "\n";
}

Comparison print_comparison(const StoredResultsFile &baseline, const StoredResultsFile &candidate, std::ostream &out) {
  Comparison comparison = compare_results(baseline, candidate);
  print_file_line(out, "baseline  A: ", baseline);
  print_file_line(out, "candidate B: ", candidate);
  for (const std::string &line : comparison_legend()) out << line << "\n";
  out << "\n";

  // Both start at 7, the length of the headings "program" and "variant", and grow to the longest
  // name among the entries.
  std::size_t program_width = 7, variant_width = 7;
  for (const ComparedEntry &entry : comparison.entries) {
    program_width = std::max(program_width, entry.key.program.size());
    variant_width = std::max(variant_width, entry.key.variant.size());
  }
  // The fixed headings carry their own padding and must match the rows' widths: "     A median s"
  // is 15 characters, the 2 blanks and 13 columns each median gets. Change a setw below and the
  // heading and the dashes of an uncompared row must follow.
  out << std::left << std::setw(program_width) << "program" << "  " << std::setw(variant_width) << "variant"
      << std::right << "  threads" << "     A median s" << "     B median s" << "    ratio" << "   spread"
      << "          p" << "    change [95% interval of the ratio]\n";
  for (const ComparedEntry &entry : comparison.entries) {
    out << std::left << std::setw(program_width) << terminal_safe(entry.key.program) << "  "
        << std::setw(variant_width) << terminal_safe(entry.key.variant) << std::right << "  " << std::setw(7)
        << entry.key.threads << "  " << std::setw(13) << seconds_or_failed(*entry.baseline) << "  " << std::setw(13)
        << seconds_or_failed(*entry.candidate);
    // This check is what allows the unchecked reads of the ratio here and in verdict_text.
    if (entry.ratio) {
      out << "  " << std::setw(7) << format_number(*entry.ratio) << "  " << std::setw(7)
          << format_percent(entry.combined_spread) << "  " << std::setw(9) << p_value_text(entry) << "  "
          << verdict_text(entry);
      if (entry.ratio_interval) out << " " << interval_text(entry);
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
    // Names how many ratios went in, which can be fewer than the rows above since uncompared pairs
    // give none.
    out << "geometric mean of " << comparison.ratio_count << " ratio" << (comparison.ratio_count == 1 ? "" : "s")
        << ": " << format_number(*comparison.geometric_mean) << " (" << describe_ratio(*comparison.geometric_mean)
        << ")\n";
  } else {
    out << "geometric mean: none (no ratio to average)\n";
  }
  // Prints nothing for an empty list, heading included, so two runs with the same keys end at the
  // geometric mean.
  auto print_only = [&out](const char *heading, const std::vector<ResultKey> &keys) {
    if (keys.empty()) return;
    out << "\n" << heading << " (" << keys.size() << "):\n";
    for (const ResultKey &key : keys)
      out << "  " << terminal_safe(key.program) << " " << terminal_safe(key.variant) << " " << threads_text(key.threads)
          << "\n";
  };
  print_only("only in A", comparison.only_in_baseline);
  print_only("only in B", comparison.only_in_candidate);
  // Hands back what was printed so that a caller can act on it without comparing again; it still
  // points into both files.
  return comparison;
}

}  // namespace sorvantel
