/*
 * Runs this same executable again as a child process, with additions to its environment, and reads
 * the answer from its standard output. Both measuring functions go through run_runner, and on
 * failure return nullopt with the reason in problem; on success problem is left untouched.
 */
#include "child_measurements.h"

#include <filesystem>
#include <vector>

#include "measurement.h"
#include "process.h"

namespace sorvantel {

std::string runner_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

namespace {

// `sorvantel COMMAND...` with these additions to the environment.
ProcessResult run_runner(std::vector<std::string> arguments, const std::map<std::string, std::string> &environment) {
  ProcessRequest request;
  request.path = runner_executable();
  request.argv = std::move(arguments);
  // The path also becomes argv[0], so it must be set before this insertion.
  request.argv.insert(request.argv.begin(), request.path);
  request.environment = environment;
  request.timeout_seconds = 300.0;  // generous: a measurement takes a few seconds even on a loaded machine
  return run_process(request);
}

}  // namespace

std::optional<int> probe_team_size(const std::map<std::string, std::string> &environment, std::string &problem) {
  ProcessResult result = run_runner({"probe-team"}, environment);
  if (!result.succeeded()) {
    problem = "the team probe failed: " + result.describe_ending();
    return std::nullopt;
  }
  try {
    // stoi stops at the first non-digit after the number, so "4" with a newline gives 4. Text
    // without a number or out of range throws, and zero or less falls through; both end in the
    // message below.
    int team = std::stoi(result.stdout_text);
    if (team > 0) return team;
  } catch (const std::exception &) {
  }
  problem = "the team probe printed \"" + result.stdout_text + "\"";
  return std::nullopt;
}

std::optional<MachineLimits> measure_machine_in_children(int runs,
                                                         const std::map<std::string, std::string> &environment,
                                                         std::string &problem) {
  std::vector<MachineLimits> measurements;
  for (int run = 0; run < runs; run++) {
    ProcessResult result = run_runner({"machine", "--json"}, environment);
    // Tested before succeeded() so that an interruption is reported as such and not as a failed
    // measurement. Any early return discards the runs already collected.
    if (result.interrupted) {
      problem = "interrupted";
      return std::nullopt;
    }
    if (!result.succeeded()) {
      problem = "the machine measurement failed: " + result.describe_ending();
      return std::nullopt;
    }
    try {
      // Malformed JSON and values of the wrong type both throw exceptions derived from the one
      // caught here.
      measurements.push_back(Json::parse(result.stdout_text).get<MachineLimits>());
    } catch (const nlohmann::json::exception &error) {
      problem = std::string("not a machine measurement: ") + error.what();
      return std::nullopt;
    }
    // A conversion that does not throw may still leave these values empty, so the entry just added
    // is checked before the next run.
    if (!measurements.back().threads || !measurements.back().stream_triad_gbs.all_cores) {
      problem = "not a machine measurement: \"" + shortened_output(result.stdout_text) + "\"";
      return std::nullopt;
    }
  }
  // With runs at zero or below the loop is skipped and the list passed on is empty.
  return summarise_machine(measurements);
}

}  // namespace sorvantel
