#include "compare.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <tuple>

#include "statistics.h"
#include "text_format.h"

namespace sorvantel {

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
  std::string shown = text;
  for (char &character : shown)
    if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) character = '?';
  return shown;
}

std::map<ResultKey, const ProgramResult *> index_by_key(const StoredResultsFile &file) {
  std::map<ResultKey, const ProgramResult *> index;
  for (const ProgramResult &result : file.results) index.emplace(key_of(result), &result);
  return index;
}

std::string describe_key(const ResultKey &key) {
  return printable(key.program) + " " + printable(key.variant) + " " + std::to_string(key.threads) +
         (key.threads == 1 ? " thread" : " threads");
}

void print_file_line(std::ostream &out, const std::string &role, const StoredResultsFile &file) {
  out << role << file.path << "\n"
      << "    host " << (file.host.empty() ? "(unknown)" : printable(file.host)) << ", date "
      << (file.date.empty() ? "(unknown)" : printable(file.date)) << ", commit "
      << (file.git_commit ? printable(*file.git_commit) : std::string("(none)")) << "\n";
}

std::string seconds_or_failed(const ProgramResult &result) {
  return result.failed() ? "failed" : format_fixed(*result.median, 6);
}

}  // namespace

Comparison compare_results(const StoredResultsFile &baseline, const StoredResultsFile &candidate) {
  Comparison comparison;
  std::map<ResultKey, const ProgramResult *> candidate_index = index_by_key(candidate);
  std::map<ResultKey, const ProgramResult *> baseline_index = index_by_key(baseline);
  std::vector<double> ratios;

  for (const ProgramResult &result : baseline.results) {
    ResultKey key = key_of(result);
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
    if (!entry.baseline->failed() && !entry.candidate->failed() && *entry.baseline->median > 0 &&
        *entry.candidate->median > 0) {
      double ratio = *entry.candidate->median / *entry.baseline->median;
      double baseline_spread = entry.baseline->spread.value_or(0);
      double candidate_spread = entry.candidate->spread.value_or(0);
      entry.ratio = ratio;
      entry.combined_spread = baseline_spread + candidate_spread;
      entry.beyond_spread = std::fabs(ratio - 1) > std::max(baseline_spread, candidate_spread);
      ratios.push_back(ratio);
    }
    comparison.entries.push_back(entry);
  }
  for (const ProgramResult &result : candidate.results) {
    ResultKey key = key_of(result);
    if (candidate_index.at(key) == &result && !baseline_index.count(key)) comparison.only_in_candidate.push_back(key);
  }
  comparison.ratio_count = static_cast<int>(ratios.size());
  if (!ratios.empty()) comparison.geometric_mean = geometric_mean(ratios);
  return comparison;
}

std::string describe_ratio(double ratio) {
  if (format_fixed(ratio, 2) == "1.00") return "same speed";
  if (ratio < 1) return format_fixed(1 / ratio, 2) + "\u00d7 faster";
  return format_fixed(ratio, 2) + "\u00d7 slower";
}

int compare_command(const std::string &baseline_path, const std::string &candidate_path, std::ostream &out,
                    std::ostream &diagnostics) {
  StoredResultsFile baseline, candidate;
  try {
    baseline = read_results_file(baseline_path);
    candidate = read_results_file(candidate_path);
  } catch (const ResultsFileError &error) {
    diagnostics << "sorvantel compare: " << error.what() << "\n";
    return 1;
  }
  Comparison comparison = compare_results(baseline, candidate);

  print_file_line(out, "baseline  A: ", baseline);
  print_file_line(out, "candidate B: ", candidate);
  out << "ratio = B median / A median (< 1: B is faster); spread = A spread + B spread, relative;\n"
         "* = the difference |ratio - 1| is beyond both runs' spread.\n\n";

  std::size_t program_width = 7, variant_width = 7;
  for (const ComparedEntry &entry : comparison.entries) {
    program_width = std::max(program_width, entry.key.program.size());
    variant_width = std::max(variant_width, entry.key.variant.size());
  }
  out << std::left << std::setw(program_width) << "program" << "  " << std::setw(variant_width) << "variant"
      << std::right << "  threads" << "     A median s" << "     B median s" << "    ratio" << "   spread"
      << "    change\n";
  for (const ComparedEntry &entry : comparison.entries) {
    out << std::left << std::setw(program_width) << printable(entry.key.program) << "  " << std::setw(variant_width)
        << printable(entry.key.variant) << std::right << "  " << std::setw(7) << entry.key.threads << "  " << std::setw(13)
        << seconds_or_failed(*entry.baseline) << "  " << std::setw(13) << seconds_or_failed(*entry.candidate);
    if (entry.ratio) {
      out << "  " << std::setw(7) << format_fixed(*entry.ratio, 3) << "  " << std::setw(6)
          << format_fixed(entry.combined_spread * 100, 1) << "%  " << (entry.beyond_spread ? "* " : "  ")
          << describe_ratio(*entry.ratio);
    } else {
      out << "        -        -     not compared: "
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
        << ": " << format_fixed(*comparison.geometric_mean, 3) << " (" << describe_ratio(*comparison.geometric_mean)
        << ")\n";
  } else {
    out << "geometric mean: none (no ratio to average)\n";
  }
  auto print_only = [&out](const char *heading, const std::vector<ResultKey> &keys) {
    if (keys.empty()) return;
    out << "\n" << heading << " (" << keys.size() << "):\n";
    for (const ResultKey &key : keys) out << "  " << describe_key(key) << "\n";
  };
  print_only("only in A", comparison.only_in_baseline);
  print_only("only in B", comparison.only_in_candidate);
  return 0;
}

}  // namespace sorvantel
