// Facts about this machine and this build that go into every results file.
#ifndef SORVANTEL_RUNNER_SYSTEM_INFO_H
#define SORVANTEL_RUNNER_SYSTEM_INFO_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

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
// compact_utc_date gives "2026-12-21T093000Z" for file names.
std::string iso_utc_now();
std::string compact_utc_now();

}  // namespace sorvantel

#endif
