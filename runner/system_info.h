// Facts about this machine and this build that go into every results file,
// and what the runner measures in child processes of its own executable
// (`sorvantel machine --json`, `sorvantel probe-team`), so that the runner
// itself never starts an OpenMP thread pool that would compete with the
// programs it times.
#ifndef SORVANTEL_RUNNER_SYSTEM_INFO_H
#define SORVANTEL_RUNNER_SYSTEM_INFO_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "machine.h"

namespace sorvantel {

struct StoredResultsFile;

// The file's suite version and what it says of this machine (host, processor,
// online processors, memory), of the runner's compiler, variant flags and
// OpenMP version, and of the commit the programs in bin_directory were built
// from (their build's provenance file beside it, bin/../provenance.txt).
void set_system(StoredResultsFile &file, const std::filesystem::path &bin_directory);

// The build's record of the source tree it was built from, written at every
// build: "commit <hash>" (or "commit unknown") and "dirty true|false".
struct BuildProvenance {
  std::optional<std::string> commit;
  std::optional<bool> dirty;
};
BuildProvenance read_build_provenance(const std::filesystem::path &file);

// The team an OpenMP program gets without OMP_NUM_THREADS from the runner:
// the first number of an inherited OMP_NUM_THREADS, else the processors this
// process may run on (what libgomp takes).
int default_team_size();

// Every OMP_* variable of the runner's environment.
std::map<std::string, std::string> inherited_openmp_environment();

// The current time in UTC, ISO 8601 with seconds: "2026-12-21T09:30:00Z";
// compact_utc_now gives "2026-12-21T093000Z" for file names.
std::string iso_utc_now();
std::string compact_utc_now();

// The bytes of physical memory; 0 when the system does not say.
uint64_t memory_bytes();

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
