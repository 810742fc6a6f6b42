// Facts about this machine and this build that go into every results file,
// and the machine's limits, measured in child processes (sorvantel-probe
// machine): the runner itself is no OpenMP program (openmp_environment.h).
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

// The current time in UTC, ISO 8601 with seconds: "2026-12-21T09:30:00Z";
// compact_utc_now gives "2026-12-21T093000Z" for file names.
std::string iso_utc_now();
std::string compact_utc_now();

// The bytes of physical memory; 0 when the system does not say.
uint64_t memory_bytes();

// The machine's limits measured `runs` times, each in a child process
// (sorvantel-probe machine) started with these environment additions: their
// medians and spreads.
std::optional<MachineLimits> measure_machine_in_children(int runs,
                                                         const std::map<std::string, std::string> &environment,
                                                         std::string &problem);

}  // namespace sorvantel

#endif
