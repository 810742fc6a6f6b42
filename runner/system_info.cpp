#include "system_info.h"

#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "build_info.h"

extern char **environ;

namespace sorvantel {

namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace((unsigned char)text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && std::isspace((unsigned char)text[start])) start++;
  return text.substr(start);
}

bool is_object_name(const std::string &text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit((unsigned char)c)) return false;
  return true;
}

std::string cpu_model_name() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      size_t colon = line.find(':');
      if (colon != std::string::npos) return trimmed(line.substr(colon + 1));
    }
  }
  return "unknown";
}

std::string host_name() {
  char name[256] = {};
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
    if (key == "commit" && is_object_name(value)) provenance.commit = value;
    if (key == "dirty" && (value == "true" || value == "false")) provenance.dirty = value == "true";
  }
  return provenance;
}

std::map<std::string, std::string> variant_flags() {
  return {{"optimised", SORVANTEL_FLAGS_OPTIMISED},
          {"unoptimised", SORVANTEL_FLAGS_UNOPTIMISED},
          {"reference", SORVANTEL_FLAGS_REFERENCE},
          {"reference-large", SORVANTEL_FLAGS_REFERENCE_LARGE}};
}

int default_team_size() {
  if (const char *setting = std::getenv("OMP_NUM_THREADS")) {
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
    if (text.rfind("OMP_", 0) == 0 && equals != std::string::npos)
      variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return variables;
}

std::string iso_utc_now() { return format_utc_now("%Y-%m-%dT%H:%M:%SZ"); }
std::string compact_utc_now() { return format_utc_now("%Y-%m-%dT%H%M%SZ"); }

SystemInfo collect_system_info(const std::filesystem::path &bin_directory) {
  SystemInfo info;
  info.host = host_name();
  info.cpu_model = cpu_model_name();
  info.cores = (int)sysconf(_SC_NPROCESSORS_ONLN);
  info.memory_bytes = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE);
  info.compiler = SORVANTEL_COMPILER;
  BuildProvenance provenance = read_build_provenance(bin_directory.parent_path() / "provenance.txt");
  info.git_commit = provenance.commit;
  info.git_dirty = provenance.dirty;
#ifdef _OPENMP
  info.openmp_version = std::to_string(_OPENMP);
#else
  info.openmp_version = "unknown";
#endif
  return info;
}

}  // namespace sorvantel
