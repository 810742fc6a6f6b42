// What the runner measures in child processes of its own executable
// (`sorvantel machine --json`, `sorvantel probe-team`), so that the runner
// itself never starts an OpenMP thread pool that would compete with the
// programs it times.
#ifndef SORVANTEL_RUNNER_CHILD_MEASUREMENTS_H
#define SORVANTEL_RUNNER_CHILD_MEASUREMENTS_H

#include <map>
#include <optional>
#include <string>

#include "machine.h"

namespace sorvantel {

// The runner's own executable (/proc/self/exe).
std::string runner_executable();

// The team the OpenMP runtime gives a program started with these additions
// to the runner's environment, as the runtime itself reports it; nothing
// (and why in `problem`) when the probe fails.
std::optional<int> probe_team_size(const std::map<std::string, std::string> &environment, std::string &problem);

// The machine's limits measured `runs` times, each in a child process
// started with these environment additions: their medians and spreads.
std::optional<MachineLimits> measure_machine_in_children(int runs,
                                                         const std::map<std::string, std::string> &environment,
                                                         std::string &problem);

// The team the OpenMP runtime of this process would start (omp_get_max_threads).
int openmp_default_team();

}  // namespace sorvantel

#endif
