// `sorvantel report A.json [B.json ...] -o report.html`: one self-contained
// HTML page (inline CSS and SVG, no script, no outside resource) with the
// runs' metadata, charts and summary tables, and the comparison of every
// later file with the first. The fleet's page (render_fleet_report) is this page with
// the tasks and the hosts side by side before the runs.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "results.h"

namespace sorvantel {

// The page for results files already read, the first one the baseline of
// every comparison.
std::string render_report(const std::vector<StoredResultsFile> &files);

// Why a result's median is not precise to `precision` ("95% interval 12.3%
// wide", relative to the median; "did not reach the precision"), or nothing:
// the rule of count_precision (results.h), so that the page marks what the
// terminal counts. A median without an interval is not judged.
std::optional<std::string> precision_warning(const ProgramResult &result, double precision);

// What became of one task of a fleet job (sorvantel collect).
struct TaskOutcome {
  std::string job;
  int task = 0;
  std::string host;          // from its results or status file; empty when unknown
  std::string results_path;  // empty: none
  std::string state;         // "COMPLETED", "FAILED (exit status 1)", "CANCELLED", "no results file", ...
  bool complete = false;     // a results file of a run that was not interrupted, exit status 0
};

// The fleet's page: per host the machine and its limits, per program,
// variant and team the time and rate on every host, the scaling per host, the
// consistency of the builds between hosts, and the tasks that failed.
std::string render_fleet_report(const std::vector<StoredResultsFile> &runs, const std::vector<TaskOutcome> &tasks);

}  // namespace sorvantel
