/*
 * Renders one or more results files, with an optional baseline, into a single HTML file. The files
 * are checked against the output path first, then all loaded, then rendered and written, so a
 * results file that cannot be read ends the command before the page is written.
 */
#include "commands.h"

#include "history.h"
#include "output_file.h"
#include "report.h"
#include "results.h"

namespace sorvantel {

int report_command(const std::vector<std::string> &result_paths, const std::string &html_path,
                   std::ostream &diagnostics, const std::optional<std::string> &baseline,
                   const std::string &history_path) {
  // Also guarantees that files.front() exists when the baseline is loaded.
  if (result_paths.empty()) {
    diagnostics << "sorvantel report: no results file given\n";
    return 1;
  }
  std::vector<NamedFile> inputs;
  for (const std::string &path : result_paths) inputs.push_back({"the input", path});
  if (baseline)
    inputs.push_back(*baseline == "last" ? NamedFile{"the history", history_path} : NamedFile{"--baseline", *baseline});
  check_output_files(inputs, {{"-o", html_path}});
  std::vector<StoredResultsFile> files;
  try {
    for (const std::string &path : result_paths) files.push_back(read_results_file(path));
    // The baseline is loaded with the first results file as its reference and then placed ahead of
    // it.
    if (baseline) files.insert(files.begin(), load_baseline(*baseline, history_path, files.front(), diagnostics));
    write_output_file(html_path, render_report(files), diagnostics);
  } catch (const std::runtime_error &error) {  // ResultsFileError, HistoryError, a failed write
    diagnostics << "sorvantel report: " << error.what() << "\n";
    return 1;
  }
  // The count includes the baseline: two results files and a baseline are reported as 3.
  diagnostics << "sorvantel report: wrote " << html_path << " ("
              << (files.size() == 1 ? "1 results file)\n" : std::to_string(files.size()) + " results files)\n");
  return 0;
}

}  // namespace sorvantel
