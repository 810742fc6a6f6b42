/*
 * Gathers what a results file records of its machine and build from the system, the environment,
 * compile-time macros and a provenance text file. set_system copies these facts into the caller's
 * StoredResultsFile, while the time, team-size and environment functions are independent of it. A
 * host name, processor model or commit that cannot be read becomes "unknown" or an empty optional,
 * not an error.
 */
#include "system_info.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "build_info.h"
#include "results.h"

extern char **environ;

namespace sorvantel {

namespace {

std::string cpu_model_name() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    size_t colon = line.find(':');
    if (line.rfind("model name", 0) != 0 || colon == std::string::npos) continue;
    // Both searches skip blanks, so "model name : X1 " gives "X1"; a line with nothing after the
    // colon leaves start at npos and gives "".
    size_t start = line.find_first_not_of(" \t", colon + 1), end = line.find_last_not_of(" \t\r");
    return start == std::string::npos ? "" : line.substr(start, end + 1 - start);
  }
  return "unknown";
}

std::string host_name() {
  char name[256] = {};
  // The zeroed last byte is kept out of the call, so a truncated name still ends in a null.
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

std::string format_utc_now(const char *format) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

}  // namespace

BuildProvenance read_build_provenance(const std::filesystem::path &file) {
  BuildProvenance provenance;
  std::ifstream input(file);
  std::string key, value;
  while (input >> key >> value) {
    // Only a full-length hexadecimal hash is accepted (40 or 64 digits), so "commit unknown"
    // leaves the optional empty, as does a file that cannot be opened.
    bool object_name = (value.size() == 40 || value.size() == 64) &&
                       std::all_of(value.begin(), value.end(), [](char c) { return std::isxdigit((unsigned char)c); });
    if (key == "commit" && object_name) provenance.commit = value;
    if (key == "dirty" && (value == "true" || value == "false")) provenance.dirty = value == "true";
  }
  return provenance;
}

int default_team_size() {
  if (const char *setting = std::getenv("OMP_NUM_THREADS")) {
    // atoi stops at the first non-digit: "8,4" gives 8, while "abc" gives 0 and falls through to
    // the affinity mask.
    int team = std::atoi(setting);
    if (team > 0) return team;
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
  return (int)sysconf(_SC_NPROCESSORS_ONLN);
}

std::map<std::string, std::string> inherited_openmp_environment() {
  std::map<std::string, std::string> variables;
  for (char **entry = environ; *entry != nullptr; entry++) {
    std::string text(*entry);
    size_t equals = text.find('=');
    // Splitting at the first '=' keeps later ones in the value.
    if (text.rfind("OMP_", 0) == 0 && equals != std::string::npos)
      variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return variables;
}

std::string iso_utc_now() { return format_utc_now("%Y-%m-%dT%H:%M:%SZ"); }
std::string compact_utc_now() { return format_utc_now("%Y-%m-%dT%H%M%SZ"); }

void set_system(StoredResultsFile &file, const std::filesystem::path &bin_directory) {
  file.suite_version = suite_version;
  file.host = host_name();
  file.cpu_model = cpu_model_name();
  file.cores = sysconf(_SC_NPROCESSORS_ONLN);
  // Multiplied as doubles, so the product cannot overflow a long.
  file.memory_bytes = (double)sysconf(_SC_PHYS_PAGES) * (double)sysconf(_SC_PAGESIZE);
  file.compiler = SORVANTEL_COMPILER;
  // The flags this runner's build gives each variant, as CMake gives them.
  file.variants = {{"optimised", SORVANTEL_FLAGS_OPTIMISED},
                   {"reference", SORVANTEL_FLAGS_REFERENCE},
                   {"reference-large", SORVANTEL_FLAGS_REFERENCE_LARGE},
                   {"unoptimised", SORVANTEL_FLAGS_UNOPTIMISED}};
  BuildProvenance provenance = read_build_provenance(bin_directory.parent_path() / "provenance.txt");
  file.git_commit = provenance.commit;
  file.git_dirty = provenance.dirty;
  file.openmp.runtime = "libgomp";
#ifdef _OPENMP
  file.openmp.version = std::to_string(_OPENMP);
#else
  file.openmp.version = "unknown";
#endif
}

}  // namespace sorvantel
