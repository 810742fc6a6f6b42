// Publishing what `run` measured: the results file and CSV summary (written
// after every round and at the end), the table with each median's interval
// and the precision summary, the history, the comparison with another build
// timed in the same rounds, and the regression gate.
#ifndef SORVANTEL_RUNNER_RUN_PUBLISHING_H
#define SORVANTEL_RUNNER_RUN_PUBLISHING_H

#include <optional>
#include <ostream>

#include "commands.h"
#include "measurement.h"
#include "results.h"

namespace sorvantel {

// The measured entries of one build (0: this one, 1: the other, with
// --against) into its file's results, in plan order; an entry not launched
// yet is left out, and so, once the run was interrupted, is one with no time.
void collect_results(const MeasurementPlan &plan, int build, bool interrupted, StoredResultsFile &file);

// Writes the results file and the CSV summary asked for (each replacing the
// previous whole); false, with the error on diagnostics, when one could not
// be written. The final write names the files on out.
bool write_outputs(const RunOptions &options, StoredResultsFile &file, bool final_write, std::ostream &out,
                   std::ostream &diagnostics);

// The table, the precision summary and geometric means, the final outputs,
// the history, then the comparison with the other build and the gate.
// Returns the exit status.
int publish(const RunOptions &options, StoredResultsFile &file, const std::optional<StoredResultsFile> &against,
            const std::optional<StoredResultsFile> &baseline, bool any_failure, int stopping_signal,
            std::ostream &out, std::ostream &diagnostics);

}  // namespace sorvantel

#endif
