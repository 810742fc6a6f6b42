// Facts about this machine and this build that go into every results file.
#ifndef SORVANTEL_RUNNER_SYSTEM_INFO_H
#define SORVANTEL_RUNNER_SYSTEM_INFO_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace sorvantel {

struct SystemInfo {
  std::string host;
  std::string cpu_model;
  int cores = 0;  // online processors
  uint64_t memory_bytes = 0;
  std::string compiler;
  std::optional<std::string> git_commit;
  std::string openmp_version;  // the _OPENMP value the runner was built with
};

SystemInfo collect_system_info();

// The commit checked out in source_tree, read from its .git directly: a .git
// directory or a "gitdir:" file (a worktree, with its commondir), HEAD as a
// symbolic ref or a detached hash, the ref loose or in packed-refs.
std::optional<std::string> read_git_commit(const std::filesystem::path &source_tree);

// The flags a program variant is compiled with, as CMake gives them.
std::map<std::string, std::string> variant_flags();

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
