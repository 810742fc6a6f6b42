// Publishing what `run` measured: the results file and CSV summary (written
// after every round and at the end), the table with each median's interval
// and the precision summary, the history, the comparison with another build
// timed in the same rounds, and the regression gate.
#ifndef SORVANTEL_RUNNER_RUN_PUBLISHING_H
#define SORVANTEL_RUNNER_RUN_PUBLISHING_H

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "commands.h"
#include "measurement.h"
#include "results.h"

namespace sorvantel {

// What each output of a run holds so far. A run goes on writing its outputs
// after a write failed (the disk may get space again), but says a failure
// once, not after every round, and its end says what each file holds.
struct WrittenOutputs {
  struct State {
    std::optional<std::size_t> repetitions;  // in the copy last written; none: not written by this run
    std::string failure;                     // of the last write, "" when it succeeded
  };
  std::map<std::string, State> outputs;
};

// After a round: the results file and the CSV summary asked for, with the
// entries measured so far (each replacing the previous whole; a device or
// FIFO is written once, at the end).
void write_progress(const RunOptions &options, const MeasurementPlan &plan, StoredResultsFile &file,
                    WrittenOutputs &written, std::ostream &out, std::ostream &diagnostics);

// Once the measuring is over, or stopped (stop_requested()): the measured
// entries into each build's file, the table, the precision summary and
// geometric means, the final outputs, the history, then the comparison with
// the other build and the gate. A stored baseline's entry that this run
// lacks fails the gate when expected_of_baseline says the run was to time it
// (against the other build, every entry of it was). Returns the exit status.
int publish(const RunOptions &options, const MeasurementPlan &plan, StoredResultsFile &file,
            std::optional<StoredResultsFile> &against, const std::optional<StoredResultsFile> &baseline,
            const std::function<bool(const ResultKey &)> &expected_of_baseline, bool any_failure,
            WrittenOutputs &written, std::ostream &out, std::ostream &diagnostics);

}  // namespace sorvantel

#endif
