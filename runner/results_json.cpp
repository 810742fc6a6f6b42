/*
 * Converts runs between the results model and JSON, and fills the model from measured times and
 * system information. Reading goes from read_results_file through parse_results_text to
 * results_from_json, which checks the schema before handing each part to its own reader. Those
 * readers fetch fields through FieldReader, which treats null like an absent key and turns a wrong
 * type into a ResultsFileError naming the file and the place. Writing gives absent optional values
 * as null, so they come back as absent. Derived figures such as rate and bound are taken as stored
 * and not computed again.
 */
#include <fstream>
#include <sstream>

#include "results.h"
#include "statistics.h"

// Every conversion between the results model and JSON, both ways, one
// structure after the other, so that a field is named in one place.
namespace sorvantel {

namespace {

using json = nlohmann::ordered_json;
using Json = nlohmann::ordered_json;

template <typename T>
Json optional_json(const std::optional<T> &value) {
  return value ? Json(*value) : Json(nullptr);
}
// Reads fields of one JSON object, naming the object ("results[3]") in
// every message so a reader can find the offending place in the file.
class FieldReader {
 public:
  // Keeps references to the object and the path, so both must outlive the reader; only `where` is
  // kept as its own copy. The callers check that the value is an object before they build a reader
  // on it.
  FieldReader(const json &object, std::string where, const std::string &path)
      : object_(object), where_(std::move(where)), path_(path) {}

  // Builds messages such as "run.json: results[3].threads is out of range"; at the top level
  // `where` is empty and the dot is left out. Being noreturn, it lets the getters go on to convert
  // the value without an else branch.
  [[noreturn]] void fail(const std::string &key, const std::string &problem) const {
    throw ResultsFileError(path_ + ": " + where_ + (where_.empty() ? "" : ".") + key + " " + problem);
  }

  // The value at `key`, or nullptr when it is absent or null.
  const json *find(const std::string &key) const {
    auto found = object_.find(key);
    // Null and absent are merged here, once, so the getters built on find need no null case of
    // their own.
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
  }

  // An absent field and an empty string look the same to the caller; optional_text is for fields
  // where the difference matters.
  std::string text(const std::string &key) const {
    const json *value = find(key);
    if (!value) return {};
    if (!value->is_string()) fail(key, "is not a string");
    return value->get<std::string>();
  }

  std::optional<std::string> optional_text(const std::string &key) const {
    // Looks the key up first, so that a field present as "" comes back as an empty string and not
    // as absent.
    if (!find(key)) return std::nullopt;
    return text(key);
  }

  std::optional<double> number(const std::string &key) const {
    const json *value = find(key);
    if (!value) return std::nullopt;
    // Whole numbers pass as well: 5 in the file is read as 5.0.
    if (!value->is_number()) fail(key, "is not a number");
    return value->get<double>();
  }

  std::optional<std::int64_t> integer(const std::string &key) const {
    const json *value = find(key);
    if (!value) return std::nullopt;
    // The test goes by how the number is written: 8 passes, but 8.0 is a floating-point value and
    // is refused.
    if (!value->is_number_integer()) fail(key, "is not an integer");
    return value->get<std::int64_t>();
  }

  std::optional<int> small_integer(const std::string &key) const {
    std::optional<std::int64_t> value = integer(key);
    if (!value) return std::nullopt;
    // Checked before the narrowing cast, so that 3000000000 is reported instead of turning into
    // another number. The range is symmetric, so -2147483648 is refused too.
    if (*value < -2147483647 || *value > 2147483647) fail(key, "is out of range");
    return static_cast<int>(*value);
  }

  std::optional<std::uint64_t> count(const std::string &key) const {
    const json *value = find(key);
    if (!value) return std::nullopt;
    // The parser stores a plain whole number of 0 or more as unsigned, so -1 and 1.5 fail here,
    // and so does 1e9, which it stores as floating point. Writing the values from a std::uint64_t
    // keeps them in the accepted form.
    if (!value->is_number_unsigned()) fail(key, "is not a count (a whole number, 0 or more)");
    return value->get<std::uint64_t>();
  }

  std::optional<bool> boolean(const std::string &key) const {
    const json *value = find(key);
    if (!value) return std::nullopt;
    // The numbers 0 and 1 are not taken as booleans.
    if (!value->is_boolean()) fail(key, "is not true or false");
    return value->get<bool>();
  }

  // An object, an empty one when absent or null.
  const json &object(const std::string &key) const {
    // Static because the function returns a reference: the empty object has to outlive the call,
    // and callers go on to loop over it or build another FieldReader on it.
    static const json empty_object = json::object();
    const json *value = find(key);
    if (!value) return empty_object;
    if (!value->is_object()) fail(key, "is not an object");
    return *value;
  }

  const json &array(const std::string &key) const {
    // Static for the same reason as the empty object above; an absent list simply gives loops
    // nothing to do.
    static const json empty_array = json::array();
    const json *value = find(key);
    if (!value) return empty_array;
    if (!value->is_array()) fail(key, "is not an array");
    return *value;
  }

  // The place name for something nested, to be handed to another reader: "peak_gflops_no_fma"
  // under "machine" becomes "machine.peak_gflops_no_fma".
  std::string child(const std::string &key) const { return where_.empty() ? key : where_ + "." + key; }

 private:
  // Borrowed, like path_ below; neither is copied.
  const json &object_;
  std::string where_;
  const std::string &path_;
};

// --- machine limits

Json limit_json(const StoredMachineLimit &limit) {
  // The four keys are written even when nothing was measured, with null for what is absent.
  return Json{{"one_core", optional_json(limit.one_core)},
              {"all_cores", optional_json(limit.all_cores)},
              {"one_core_spread", optional_json(limit.one_core_spread)},
              {"all_cores_spread", optional_json(limit.all_cores_spread)}};
}

StoredMachineLimit read_limit(const FieldReader &machine, const std::string &key, const std::string &path) {
  // A section that is null or absent reads as an empty object, which leaves the four figures
  // absent instead of failing.
  FieldReader limit(machine.object(key), machine.child(key), path);
  return {limit.number("one_core"), limit.number("all_cores"), limit.number("one_core_spread"),
          limit.number("all_cores_spread")};
}

// Spreads alone do not count as a measurement. to_json uses this to write an unmeasured FMA peak
// as a single null, which read_limit turns back into an empty limit.
bool measured(const StoredMachineLimit &limit) { return limit.one_core || limit.all_cores; }

// --- one failure

Json failure_json(const RepetitionFailure &failure) {
  return Json{{"repetition", optional_json(failure.repetition)},
              {"exit_status", optional_json(failure.exit_status)},
              {"signal", optional_json(failure.signal)},
              {"timed_out", failure.timed_out},
              {"stderr", failure.stderr_text},
              {"reason", failure.reason}};
}

RepetitionFailure read_failure(const json &entry, const std::string &where, const std::string &path) {
  // Array elements do not pass through FieldReader::object, so the type is checked here before a
  // reader is built on the entry.
  if (!entry.is_object()) throw ResultsFileError(path + ": " + where + " is not an object");
  FieldReader fields(entry, where, path);
  RepetitionFailure failure;
  failure.repetition = fields.small_integer("repetition");
  failure.exit_status = fields.small_integer("exit_status");
  failure.signal = fields.small_integer("signal");
  // A missing flag counts as not timed out, while exit_status and signal stay absent when the file
  // has none.
  failure.timed_out = fields.boolean("timed_out").value_or(false);
  failure.stderr_text = fields.text("stderr");
  failure.reason = fields.text("reason");
  return failure;
}

// --- one result

Json result_json(const ProgramResult &result) {
  // The list of failures is an array even when it is empty, never null.
  Json failures = Json::array();
  for (const auto &failure : result.failures) failures.push_back(failure_json(failure));
  return Json{
      {"program", result.program},
      {"subsystem", result.subsystem},
      {"variant", result.variant},
      {"threads", result.threads},
      {"threads_setting", result.threads_setting},
      {"seconds", result.seconds},
      {"median", optional_json(result.median)},
      {"min", optional_json(result.min)},
      {"max", optional_json(result.max)},
      {"spread", optional_json(result.spread)},
      {"work", optional_json(result.work)},
      {"work_unit", result.work_unit},
      {"rate", optional_json(result.rate)},
      {"bytes", optional_json(result.bytes)},
      {"bound", result.bound},
      {"fraction_of_limit", optional_json(result.fraction_of_limit)},
      {"speedup_over_reference", optional_json(result.speedup_over_reference)},
      {"speedup_over_one_thread", optional_json(result.speedup_over_one_thread)},
      {"below_clock_resolution", result.below_clock_resolution},
      {"failures", failures},
  };
}

// Program, variant and threads identify a result and are required; any other field may be absent.
// A field that is present with the wrong type still throws.
ProgramResult read_result(const json &entry, const std::string &where, const std::string &path) {
  if (!entry.is_object()) throw ResultsFileError(path + ": " + where + " is not an object");
  FieldReader fields(entry, where, path);
  ProgramResult result;
  result.program = fields.text("program");
  // text gives an empty string for absent, null and "" alike, so the three are reported the same
  // way.
  if (result.program.empty()) fields.fail("program", "is missing");
  result.variant = fields.text("variant");
  if (result.variant.empty()) fields.fail("variant", "is missing");
  std::optional<int> threads = fields.small_integer("threads");
  // Tested for presence before the value is read; a team of 0 is refused along with negative ones.
  if (!threads || *threads < 1) fields.fail("threads", "is missing or not a positive integer");
  result.threads = *threads;
  result.subsystem = fields.text("subsystem");
  result.threads_setting = fields.text("threads_setting");

  const json &seconds = fields.array("seconds");
  for (std::size_t index = 0; index < seconds.size(); ++index) {
    // Unlike a null field, a null inside this list is an error, because dropping it would silently
    // change the number of repetitions.
    if (!seconds[index].is_number())
      fields.fail("seconds[" + std::to_string(index) + "]", "is not a number");
    result.seconds.push_back(seconds[index].get<double>());
  }
  result.median = fields.number("median");
  result.min = fields.number("min");
  result.max = fields.number("max");
  result.spread = fields.number("spread");
  // Values stored in the file win; the times only fill the gaps. summarise is not called for an
  // empty list, so a result with neither times nor a median stays marked as failed.
  if (!result.seconds.empty()) {
    Summary summary = summarise(result.seconds);
    if (!result.median) result.median = summary.median;
    if (!result.min) result.min = summary.min;
    if (!result.max) result.max = summary.max;
  }
  // Worked out from the three values finally chosen, stored or computed, so that it agrees with
  // them: 1.9, 2.0 and 2.1 as min, median and max give 0.1. A median of 0 leaves the spread absent
  // and avoids the division.
  if (!result.spread && result.median && result.min && result.max && *result.median > 0)
    result.spread = (*result.max - *result.min) / *result.median;

  result.work = fields.count("work");
  result.work_unit = fields.text("work_unit");
  result.rate = fields.number("rate");
  result.bytes = fields.count("bytes");
  result.bound = fields.text("bound");
  result.fraction_of_limit = fields.number("fraction_of_limit");
  result.speedup_over_reference = fields.number("speedup_over_reference");
  result.speedup_over_one_thread = fields.number("speedup_over_one_thread");
  result.below_clock_resolution = fields.boolean("below_clock_resolution").value_or(false);

  const json &failures = fields.array("failures");
  // The place name carries the index of both lists, as in "results[3].failures[0]".
  for (std::size_t index = 0; index < failures.size(); ++index)
    result.failures.push_back(read_failure(failures[index], fields.child("failures[" + std::to_string(index) + "]"), path));
  return result;
}

}  // namespace

void set_times(ProgramResult &result, std::vector<double> seconds) {
  // The argument is moved from here, so the lines below must read result.seconds and not
  // `seconds`.
  result.seconds = std::move(seconds);
  // Cleared before the early return, so that a result reused with no times does not keep its old
  // median and still count as measured.
  result.median.reset();
  result.min.reset();
  result.max.reset();
  result.spread.reset();
  if (result.seconds.empty()) return;
  Summary summary = summarise(result.seconds);
  result.median = summary.median;
  result.min = summary.min;
  result.max = summary.max;
  result.spread = summary.spread;
}

StoredMachineLimits stored_limits(const MachineLimits &limits) {
  // Each plain figure becomes a present optional, so a measured limit of 0 stays different from
  // one that is absent.
  auto stored = [](const CoreFigures &figures) {
    return StoredMachineLimit{figures.one_core, figures.all_cores, figures.one_core_spread, figures.all_cores_spread};
  };
  StoredMachineLimits machine;
  machine.threads = limits.threads;
  machine.measurements = limits.measurements;
  machine.peak_gflops_no_fma = stored(limits.peak_gflops_no_fma);
  // Without FMA figures the limit keeps its default, all absent, which is written as null.
  if (limits.peak_gflops_fma) machine.peak_gflops_fma = stored(*limits.peak_gflops_fma);
  machine.stream_copy_gbs = stored(limits.stream_copy_gbs);
  machine.stream_triad_gbs = stored(limits.stream_triad_gbs);
  machine.instruction_set = limits.instruction_set;
  return machine;
}

// Overwrites only what describes the machine and the build. The date, the settings, the OpenMP
// environment, the variants and the results are left for the caller to fill.
void set_system(StoredResultsFile &file, const SystemInfo &system) {
  file.suite_version = suite_version;
  file.host = system.host;
  file.cpu_model = system.cpu_model;
  file.cores = system.cores;
  // The model holds the size as a double, which is exact for whole numbers up to 2^53.
  file.memory_bytes = (double)system.memory_bytes;
  file.compiler = system.compiler;
  file.git_commit = system.git_commit;
  file.git_dirty = system.git_dirty;
  file.openmp_runtime = "libgomp";
  file.openmp_version = system.openmp_version;
}

Json to_json(const StoredMachineLimits &machine) {
  return Json{{"threads", optional_json(machine.threads)},
              {"measurements", optional_json(machine.measurements)},
              {"peak_gflops_no_fma", limit_json(machine.peak_gflops_no_fma)},
              {"peak_gflops_fma", measured(machine.peak_gflops_fma) ? limit_json(machine.peak_gflops_fma) : Json()},
              {"stream_copy_gbs", limit_json(machine.stream_copy_gbs)},
              {"stream_triad_gbs", limit_json(machine.stream_triad_gbs)},
              {"instruction_set", machine.instruction_set}};
}

// Goes through the stored form, so that limits just measured and limits read from a file get the
// same keys and the same treatment of a missing FMA peak.
Json to_json(const MachineLimits &machine) { return to_json(stored_limits(machine)); }

StoredMachineLimits machine_from_json(const json &document, const std::string &path, const std::string &where) {
  // Needed for callers that pass a document of their own; `where` then names it in the messages.
  if (!document.is_object()) throw ResultsFileError(path + ": " + where + " is not an object");
  FieldReader machine(document, where, path);
  StoredMachineLimits limits;
  limits.threads = machine.small_integer("threads");
  limits.measurements = machine.small_integer("measurements");
  limits.peak_gflops_no_fma = read_limit(machine, "peak_gflops_no_fma", path);
  limits.peak_gflops_fma = read_limit(machine, "peak_gflops_fma", path);
  limits.stream_copy_gbs = read_limit(machine, "stream_copy_gbs", path);
  limits.stream_triad_gbs = read_limit(machine, "stream_triad_gbs", path);
  limits.instruction_set = machine.text("instruction_set");
  return limits;
}

Json to_json(const StoredResultsFile &file) {
  Json variants = Json::object();
  // The names are object keys, so if one occurs twice the later flags replace the earlier ones.
  for (const auto &[variant, flags] : file.variant_flags) variants[variant] = Json{{"flags", flags}};
  Json environment = Json::object();
  for (const auto &[name, value] : file.openmp_environment) environment[name] = value;
  Json results = Json::array();
  for (const auto &result : file.results) results.push_back(result_json(result));
  // The schema is the constant of this build, while suite_version comes from the run, so saving a
  // file again keeps the version stored with its results. file.path is not written.
  return Json{
      {"schema", results_schema},
      {"suite_version", file.suite_version},
      {"git_commit", optional_json(file.git_commit)},
      {"git_dirty", optional_json(file.git_dirty)},
      {"date", file.date},
      {"host", file.host},
      {"cpu_model", file.cpu_model},
      {"cores", optional_json(file.cores)},
      {"memory_bytes", optional_json(file.memory_bytes)},
      {"compiler", file.compiler},
      {"variants", variants},
      {"openmp", Json{{"runtime", file.openmp_runtime}, {"version", file.openmp_version}, {"environment", environment}}},
      {"interrupted", file.interrupted},
      {"interrupted_by", optional_json(file.interrupted_by)},
      {"settings", Json{{"repetitions", optional_json(file.repetitions)},
                        {"warmup", optional_json(file.warmup)},
                        {"bind", optional_json(file.bind)},
                        {"binding", optional_json(file.binding)},
                        {"timeout_seconds", optional_json(file.timeout_seconds)}}},
      {"machine", file.machine ? to_json(*file.machine) : Json()},
      {"results", results},
  };
}

StoredResultsFile results_from_json(const json &document, const std::string &path) {
  if (!document.is_object()) throw ResultsFileError(path + ": not a results file (the top level is not a JSON object)");
  FieldReader top(document, "", path);
  // The schema is looked up by hand, ahead of every other field, so that unrelated JSON is
  // reported as not being a results file and not for some field it lacks.
  auto schema = document.find("schema");
  if (schema == document.end() || !schema->is_string())
    throw ResultsFileError(path + ": not a results file (no \"schema\" field; expected \"" + results_schema + "\")");
  if (*schema != results_schema)
    throw ResultsFileError(path + ": unsupported schema \"" + schema->get<std::string>() + "\" (expected \"" +
                           results_schema + "\")");

  StoredResultsFile file;
  file.path = path;
  file.suite_version = top.text("suite_version");
  file.git_commit = top.optional_text("git_commit");
  file.git_dirty = top.boolean("git_dirty");
  file.interrupted = top.boolean("interrupted").value_or(false);
  file.interrupted_by = top.optional_text("interrupted_by");
  file.date = top.text("date");
  file.host = top.text("host");
  file.cpu_model = top.text("cpu_model");
  file.cores = top.integer("cores");
  file.memory_bytes = top.number("memory_bytes");
  file.compiler = top.text("compiler");

  // Looping over the result of object() is possible because it refers to the document or to the
  // static empty object, never to a temporary.
  for (const auto &[name, variant] : top.object("variants").items()) {
    std::string flags;
    // A variant given as null stays in the list with empty flags; any other value that is not an
    // object is an error.
    if (variant.is_object()) {
      flags = FieldReader(variant, "variants." + name, path).text("flags");
    } else if (!variant.is_null()) {
      throw ResultsFileError(path + ": variants." + name + " is not an object");
    }
    file.variant_flags.emplace_back(name, flags);
  }

  // An absent "openmp" section gives a reader on an empty object, so runtime and version come out
  // empty and the environment has no entries.
  FieldReader openmp(top.object("openmp"), "openmp", path);
  file.openmp_runtime = openmp.text("runtime");
  file.openmp_version = openmp.text("version");
  for (const auto &[name, value] : openmp.object("environment").items()) {
    // A variable with a null value keeps its name and gets an empty string.
    if (!value.is_string() && !value.is_null())
      throw ResultsFileError(path + ": openmp.environment." + name + " is not a string");
    file.openmp_environment.emplace_back(name, value.is_string() ? value.get<std::string>() : std::string());
  }

  FieldReader settings(top.object("settings"), "settings", path);
  file.repetitions = settings.small_integer("repetitions");
  file.warmup = settings.small_integer("warmup");
  file.bind = settings.boolean("bind");
  file.binding = settings.optional_text("binding");
  file.timeout_seconds = settings.number("timeout_seconds");

  // The test matters: without it an absent section would read as an empty object, and the run
  // would seem to have machine limits with nothing in them.
  if (top.find("machine")) file.machine = machine_from_json(top.object("machine"), path);

  auto results = document.find("results");
  // The results array is the one list that may not be missing or null; an empty array is accepted
  // and gives a run without results.
  if (results == document.end() || !results->is_array())
    throw ResultsFileError(path + ": no \"results\" array");
  for (std::size_t index = 0; index < results->size(); ++index)
    file.results.push_back(read_result((*results)[index], "results[" + std::to_string(index) + "]", path));
  return file;
}

StoredResultsFile parse_results_text(const std::string &text, const std::string &path) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error &error) {
    throw ResultsFileError(path + ": not valid JSON (" + error.what() + ")");
  }
  return results_from_json(document, path);
}

StoredResultsFile read_results_file(const std::string &path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) throw ResultsFileError(path + ": cannot be opened for reading");
  std::ostringstream text;
  // The whole file is read into memory before parsing. An empty file gives empty text, which the
  // parser then reports as invalid JSON.
  text << input.rdbuf();
  // Tested after the copy, so that a read error partway through is not mistaken for a short file
  // with broken JSON.
  if (input.bad()) throw ResultsFileError(path + ": cannot be read");
  return parse_results_text(text.str(), path);
}

}  // namespace sorvantel
