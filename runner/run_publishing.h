// Publishing what `run` measured: the results file and CSV summary (written
// after every round and at the end), the table with each median's interval
// and the precision summary, the history, the comparison with another build
// timed in the same rounds, and the regression gate.
#ifndef SORVANTEL_RUNNER_RUN_PUBLISHING_H
#define SORVANTEL_RUNNER_RUN_PUBLISHING_H

#include <functional>
#include <optional>
#include <ostream>

#include "commands.h"
#include "measurement.h"
#include "results.h"

namespace sorvantel {

// After a round: the results file and the CSV summary asked for, with the
// entries measured so far (each replacing the previous whole; a device or
// FIFO is written once, at the end).
void write_progress(const RunOptions &options, const MeasurementPlan &plan, StoredResultsFile &file, std::ostream &out,
                    std::ostream &diagnostics);

// Once the measuring is over, or stopped (stop_requested()): the measured
// entries into each build's file, the table, the precision summary and
// geometric means, the final outputs, the history, then the comparison with
// the other build and the gate. A stored baseline's entry that this run
// lacks fails the gate when expected_of_baseline says the run was to time it
// (against the other build, every entry of it was). Returns the exit status.
int publish(const RunOptions &options, const MeasurementPlan &plan, StoredResultsFile &file,
            std::optional<StoredResultsFile> &against, const std::optional<StoredResultsFile> &baseline,
            const std::function<bool(const ResultKey &)> &expected_of_baseline, bool any_failure, std::ostream &out,
            std::ostream &diagnostics);

}  // namespace sorvantel

#endif
