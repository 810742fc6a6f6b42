#include "child_measurements.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "process.h"
#include "results.h"

namespace sorvantel {

namespace {

// Generous: a measurement takes a few seconds even on a loaded machine.
constexpr double child_timeout_seconds = 300.0;

CoreFigures core_figures_from_json(const nlohmann::json &figures) {
  CoreFigures result;
  result.one_core = figures.at("one_core").get<double>();
  result.all_cores = figures.at("all_cores").get<double>();
  return result;
}

}  // namespace

std::string runner_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

MachineLimits machine_limits_from_json(const nlohmann::json &document) {
  try {
    MachineLimits limits;
    limits.threads = document.at("threads").get<int>();
    limits.peak_gflops_no_fma = core_figures_from_json(document.at("peak_gflops_no_fma"));
    if (!document.at("peak_gflops_fma").is_null())
      limits.peak_gflops_fma = core_figures_from_json(document.at("peak_gflops_fma"));
    if (document.contains("stream_read_gbs") && !document.at("stream_read_gbs").is_null())
      limits.stream_read_gbs = core_figures_from_json(document.at("stream_read_gbs"));
    limits.stream_copy_gbs = core_figures_from_json(document.at("stream_copy_gbs"));
    limits.stream_triad_gbs = core_figures_from_json(document.at("stream_triad_gbs"));
    limits.instruction_set = document.value("instruction_set", "");
    if (document.contains("vector_bits") && document.at("vector_bits").is_number_integer())
      limits.vector_bits = document.at("vector_bits").get<int>();
    return limits;
  } catch (const nlohmann::json::exception &error) {
    throw std::runtime_error(std::string("not a machine measurement: ") + error.what());
  }
}

std::optional<int> probe_team_size(const std::map<std::string, std::string> &environment, std::string &problem) {
  ProcessRequest request;
  request.path = runner_executable();
  request.argv = {request.path, "probe-team"};
  request.environment = environment;
  request.timeout_seconds = child_timeout_seconds;
  ProcessResult result = run_process(request);
  if (!result.succeeded()) {
    problem = "the team probe failed: " + result.describe_ending();
    return std::nullopt;
  }
  try {
    size_t used = 0;
    int team = std::stoi(result.stdout_text, &used);
    if (team > 0) return team;
  } catch (const std::exception &) {
  }
  problem = "the team probe printed \"" + result.stdout_text + "\"";
  return std::nullopt;
}

std::optional<MachineLimits> measure_machine_in_children(int runs, const std::map<std::string, std::string> &environment,
                                                         std::string &problem) {
  std::vector<MachineLimits> measurements;
  for (int run = 0; run < runs; run++) {
    ProcessRequest request;
    request.path = runner_executable();
    request.argv = {request.path, "machine", "--json"};
    request.environment = environment;
    request.timeout_seconds = child_timeout_seconds;
    ProcessResult result = run_process(request);
    if (result.interrupted) {
      problem = "interrupted";
      return std::nullopt;
    }
    if (!result.succeeded()) {
      problem = "the machine measurement failed: " + result.describe_ending();
      return std::nullopt;
    }
    try {
      measurements.push_back(machine_limits_from_json(nlohmann::json::parse(result.stdout_text)));
    } catch (const std::exception &error) {
      problem = error.what();
      return std::nullopt;
    }
  }
  return summarise_machine(measurements);
}

}  // namespace sorvantel
