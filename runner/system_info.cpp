#include "system_info.h"

#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "build_info.h"
#include "build_layout.h"

extern char **environ;

namespace sorvantel {

namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace((unsigned char)text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && std::isspace((unsigned char)text[start])) start++;
  return text.substr(start);
}

std::optional<std::string> first_line_of(const std::filesystem::path &path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return trimmed(line);
}

bool is_object_name(const std::string &text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit((unsigned char)c)) return false;
  return true;
}

std::filesystem::path relative_to(const std::filesystem::path &base, const std::string &path) {
  std::filesystem::path given(path);
  return given.is_absolute() ? given : base / given;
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

std::optional<std::string> read_git_commit(const std::filesystem::path &source_tree) {
  std::error_code error;
  std::filesystem::path dot_git = source_tree / ".git";
  std::filesystem::path git_directory;
  if (std::filesystem::is_directory(dot_git, error)) {
    git_directory = dot_git;
  } else {
    auto line = first_line_of(dot_git);
    if (!line || line->rfind("gitdir:", 0) != 0) return std::nullopt;
    git_directory = relative_to(source_tree, trimmed(line->substr(7)));
  }
  std::filesystem::path common_directory = git_directory;
  if (auto common = first_line_of(git_directory / "commondir")) common_directory = relative_to(git_directory, *common);

  auto head = first_line_of(git_directory / "HEAD");
  if (!head) return std::nullopt;
  if (is_object_name(*head)) return *head;
  if (head->rfind("ref:", 0) != 0) return std::nullopt;
  std::string ref = trimmed(head->substr(4));
  for (const auto &directory : {git_directory, common_directory}) {
    auto loose = first_line_of(directory / ref);
    if (loose && is_object_name(*loose)) return *loose;
  }
  std::ifstream packed(common_directory / "packed-refs");
  std::string line;
  while (std::getline(packed, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '^') continue;
    std::istringstream fields(line);
    std::string object, name;
    fields >> object >> name;
    if (name == ref && is_object_name(object)) return object;
  }
  return std::nullopt;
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

SystemInfo collect_system_info() {
  SystemInfo info;
  info.host = host_name();
  info.cpu_model = cpu_model_name();
  info.cores = (int)sysconf(_SC_NPROCESSORS_ONLN);
  info.memory_bytes = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGESIZE);
  info.compiler = SORVANTEL_COMPILER;
  info.git_commit = read_git_commit(source_directory());
#ifdef _OPENMP
  info.openmp_version = std::to_string(_OPENMP);
#else
  info.openmp_version = "unknown";
#endif
  return info;
}

}  // namespace sorvantel
