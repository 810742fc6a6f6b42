/*
 * Gathers facts about the host and the build for a results file, and runs the machine measurement
 * in child processes. set_system fills the caller's file in one pass from small helpers, which
 * turn a fact they cannot read into "unknown", 0 or an unset optional, so one gap does not cost
 * the run its results. measure_machine_in_children is stricter: the first child that fails ends it
 * with an empty result and the reason in problem.
 */
#include "system_info.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <vector>

#include "build_info.h"
#include "input_file.h"
#include "openmp_environment.h"
#include "process.h"
#include "results.h"

namespace sorvantel {

namespace {

std::string cpu_model_name() {
  std::istringstream cpuinfo;
  try {
    cpuinfo.str(read_input_file("/proc/cpuinfo", system_file_limit, "the kernel's processor list"));
  } catch (const InputFileError &) {
    return "unknown";
  }
  for (std::string line; std::getline(cpuinfo, line);) {
    size_t colon = line.find(':');
    if (line.rfind("model name", 0) != 0 || colon == std::string::npos) continue;
    // The value runs from the first non-blank after the colon to the last non-blank of the line:
    // "model name : Foo 3000" gives "Foo 3000". A blank value gives "", and the first matching
    // line ends the search, so later processors are not read.
    size_t start = line.find_first_not_of(" \t", colon + 1), end = line.find_last_not_of(" \t\r");
    return start == std::string::npos ? "" : line.substr(start, end + 1 - start);
  }
  return "unknown";
}

std::string host_name() {
  char name[256] = {};
  // Passing one byte less than the array keeps its last zero in place, so a name cut to fit is
  // still terminated.
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

std::string format_utc_now(const char *format) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The two formats used here need 20 and 18 characters; a longer one must still fit, since
  // strftime leaves the text unspecified when it does not.
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}


}  // namespace

BuildProvenance read_build_provenance(const std::filesystem::path &file) {
  BuildProvenance provenance;
  // Unknown when the build left no such file, or one that cannot be its notes.
  std::istringstream input;
  try {
    input.str(read_optional_input_file(file.string(), build_note_limit, "a build's provenance").value_or(""));
  } catch (const InputFileError &) {
    return provenance;
  }
  std::string key, value;
  while (input >> key >> value) {
    // A full hash has 40 or 64 hexadecimal digits, so "commit unknown" fails the length test and
    // leaves the commit unset. The cast matters because isxdigit is undefined for negative char
    // values.
    bool object_name = (value.size() == 40 || value.size() == 64) &&
                       std::all_of(value.begin(), value.end(), [](char c) { return std::isxdigit((unsigned char)c); });
    if (key == "commit" && object_name) provenance.commit = value;
    if (key == "dirty" && (value == "true" || value == "false")) provenance.dirty = value == "true";
  }
  return provenance;
}

std::string iso_utc_now() { return format_utc_now("%Y-%m-%dT%H:%M:%SZ"); }
std::string compact_utc_now() { return format_utc_now("%Y-%m-%dT%H%M%SZ"); }

uint64_t memory_bytes() {
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for what it cannot tell. Widening before the product avoids overflow where
  // long has 32 bits: 4194304 pages of 4096 bytes are 17179869184.
  return pages > 0 && page > 0 ? (uint64_t)pages * (uint64_t)page : 0;
}

void set_system(StoredResultsFile &file, const std::filesystem::path &bin_directory) {
  file.suite_version = suite_version;
  file.host = host_name();
  file.cpu_model = cpu_model_name();
  file.cores = sysconf(_SC_NPROCESSORS_ONLN);
  file.allowed_processors = allowed_processors();
  file.memory_bytes = (double)memory_bytes();
  file.compiler = SORVANTEL_COMPILER;
  // The flags this runner's build gives each variant, as CMake gives them.
  file.variants = {{"optimised", SORVANTEL_FLAGS_OPTIMISED},
                   {"reference", SORVANTEL_FLAGS_REFERENCE},
                   {"reference-large", SORVANTEL_FLAGS_REFERENCE_LARGE},
                   {"unoptimised", SORVANTEL_FLAGS_UNOPTIMISED}};
  // parent_path works on the text alone: "build/bin" leads to "build/provenance.txt", so the
  // directory must come without a trailing slash.
  BuildProvenance provenance = read_build_provenance(bin_directory.parent_path() / "provenance.txt");
  file.git_commit = provenance.commit;
  file.git_dirty = provenance.dirty;
  file.openmp.runtime = "libgomp";
  file.openmp.version = SORVANTEL_OPENMP_VERSION;
}

std::optional<MachineLimits> measure_machine_in_children(int runs,
                                                         const std::map<std::string, std::string> &environment,
                                                         std::string &problem) {
  std::vector<MachineLimits> measurements;
  // One more measurement; why it failed, or "".
  auto measure_once = [&]() -> std::string {
    ProcessRequest request;
    request.path = probe_executable();
    request.argv = {request.path, "machine"};
    request.environment = environment;
    request.timeout_seconds = 300.0;  // generous: a measurement takes a few seconds even on a loaded machine
    ProcessResult result = run_process(request);
    if (result.interrupted) return "interrupted";
    if (!result.succeeded()) return "the machine measurement failed: " + result.describe_ending();
    try {
      measurements.push_back(Json::parse(result.stdout_text).get<MachineLimits>());
    } catch (const nlohmann::json::exception &error) {
      // Covers both text that is not JSON and JSON whose fields do not convert, as both exceptions
      // derive from this one.
      return std::string("not a machine measurement: ") + error.what();
    }
    if (!measurements.back().threads || !measurements.back().stream_triad_gbs.one_core)
      return "not a machine measurement: \"" + shortened_output(result.stdout_text) + "\"";
    return "";
  };
  // The assignment inside the condition also clears problem after each good run. Measurements
  // already taken are dropped when a later one fails.
  for (int run = 0; run < runs; run++)
    if (!(problem = measure_once()).empty()) return std::nullopt;
  return summarise_machine(measurements);
}

}  // namespace sorvantel
