// The results history: every run appended to one SQLite database (by
// default results/history.sqlite) as its results file, with the fields runs
// are found and compared by beside it, and read back as the results files
// they were, for the history command and for `--baseline last`.
#ifndef SORVANTEL_RUNNER_HISTORY_H
#define SORVANTEL_RUNNER_HISTORY_H

#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "results.h"

namespace sorvantel {

inline constexpr const char *default_history_path = "results/history.sqlite";

// The layout of the database this runner writes (PRAGMA user_version). A
// file with a newer layout is refused, never altered; one of version 1 (each
// field in tables of its own) is migrated to this one the first time it is
// opened, in one transaction.
inline constexpr int history_schema_version = 2;

// The message names the file and what is wrong with it.
class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A signal (SIGINT, SIGTERM) came while waiting for another process to
// release the history: nothing was appended.
class HistoryInterrupted : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

// Another process held the history beyond the busy timeout.
class HistoryBusy : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

// The history holds no run a baseline can be taken from.
class NoComparableRun : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

// Appends the run in one transaction, creating the file (and its directory)
// and the tables when they are missing or the file is empty. Another process
// appending at the same time is waited for up to the busy timeout (a stop
// signal ends the wait: HistoryInterrupted). Returns the run's number, or
// nothing for a run that holds no result (which is not stored). Throws
// HistoryError on a file that is not a Sorvantel history, is corrupt, locked
// beyond the timeout, or has a newer schema.
inline constexpr int history_busy_timeout_milliseconds = 30000;
std::optional<std::int64_t> append_to_history(const std::string &history_path, const StoredResultsFile &run,
                                              int busy_timeout_milliseconds = history_busy_timeout_milliseconds);

// Appends the run unless the history already holds it (a run of the same
// host, date and commit: collecting the same results again), decided inside
// the writing transaction, so that several processes adding the same runs at
// once add each one once. Returns the run's number, or nothing when it was
// there already or holds no result (`already_there` says which).
std::optional<std::int64_t> add_to_history_once(const std::string &history_path, const StoredResultsFile &run,
                                                bool &already_there,
                                                int busy_timeout_milliseconds = history_busy_timeout_milliseconds);

// Before a run or a collect, so that a history that cannot take the run is
// said before any time is spent: a missing file is fine (it is created with
// the run); anything but a regular file is refused, and so is a file that
// cannot be written, is not an SQLite database or is damaged, belongs to
// another program, or has a newer schema. Changes nothing, and waits for
// nobody: a history another process is writing is checked as the run is
// appended. Throws HistoryError naming the file.
void check_history(const std::string &history_path);

// Every stored run, oldest first; each file's path reads "HISTORY#run N".
// A stored run whose document cannot be read is skipped with a warning
// naming it on `warnings`, and the rest is read. An empty file holds none; a
// missing file throws HistoryError as well.
std::vector<StoredResultsFile> read_history(const std::string &history_path, std::ostream &warnings = std::cerr);

// The newest run of the history that is comparable with `candidate`
// (check_comparability) and complete (not interrupted), the candidate's own
// entry (same date, host and samples) excluded. Throws HistoryError when the history
// cannot be read, NoComparableRun when it holds no such run (the message
// says how many runs were skipped and why the newest of them differs).
StoredResultsFile newest_comparable_run(const std::string &history_path, const StoredResultsFile &candidate,
                                        std::ostream &warnings = std::cerr);

// "last": newest_comparable_run; otherwise the results file at that path
// (ResultsFileError when it cannot be read).
StoredResultsFile load_baseline(const std::string &baseline, const std::string &history_path,
                                const StoredResultsFile &candidate, std::ostream &warnings = std::cerr);

struct HistoryOptions {
  std::string history_path = default_history_path;
  std::vector<std::string> selection;  // programs or subsystems; empty: all
  std::vector<std::string> variants;   // empty: all
  std::vector<int> teams;              // empty: all
};

// What the history holds of the programs, variants and teams asked for:
// the number of stored runs, and the results found through the results
// table, grouped by key in the order the keys first appear, each group oldest
// first (pointers into `runs`). A run whose document cannot be read is
// skipped with a warning on `diagnostics`. Throws HistoryError.
struct StoredResults {
  std::int64_t stored = 0;
  std::map<std::int64_t, std::optional<StoredResultsFile>> runs;  // none: skipped, its document unreadable
  std::vector<std::vector<std::pair<const StoredResultsFile *, const ProgramResult *>>> groups;
};
StoredResults stored_results(const HistoryOptions &options, std::ostream &diagnostics);

}  // namespace sorvantel

#endif
