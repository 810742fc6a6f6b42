/*
 * Compares two stored runs: it reads the candidate and a baseline (a file, or a run picked from
 * the history), prints whether they are comparable, then the comparison, and writes that as JSON
 * when asked. Status 1 means that the runs could not be loaded or the JSON not written, and 2 that
 * --strict refused them.
 */
#include "commands.h"

#include "compare.h"
#include "history.h"
#include "output_file.h"
#include "results.h"

namespace sorvantel {

int compare_command(const CompareOptions &options, std::ostream &out, std::ostream &diagnostics) {
  bool from_history = options.baseline_path == "last";
  NamedFile baseline_file = from_history ? NamedFile{"the history", options.history_path}
                                         : NamedFile{"A", options.baseline_path};
  if (options.json_path)
    check_output_files({{"B", options.candidate_path}, baseline_file}, {{"--json", *options.json_path}});
  StoredResultsFile baseline, candidate;
  try {
    if (!from_history) baseline = read_results_file(options.baseline_path);
    candidate = read_results_file(options.candidate_path);
    // Must follow the reading of the candidate, because the history run is chosen by comparability
    // with it.
    if (from_history) baseline = newest_comparable_run(options.history_path, candidate, diagnostics);
  } catch (const std::runtime_error &error) {  // ResultsFileError, HistoryError
    diagnostics << "sorvantel compare: " << error.what() << "\n";
    return 1;
  }
  Comparability comparability = check_comparability(baseline, candidate);
  print_comparability(comparability, out);
  // Without --strict the differences are only printed and the comparison goes ahead.
  if (options.strict && !comparability.comparable()) {
    // Puts the printed differences ahead of the error when both streams end up in one place.
    out.flush();
    diagnostics << "sorvantel compare: the runs are not comparable (--strict): they differ in "
                << comparability.differences.size() << " field" << (comparability.differences.size() == 1 ? "" : "s")
                << "\n";
    return 2;
  }
  Comparison comparison = print_comparison(baseline, candidate, out);
  if (options.json_path) {
    try {
      write_output_file(*options.json_path, comparison_json(baseline, candidate, comparability, comparison), diagnostics);
    } catch (const std::runtime_error &error) {
      diagnostics << "sorvantel compare: --json: " << error.what() << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace sorvantel
