#include <cmath>
#include <map>
#include <sstream>

#include "input_file.h"
#include "results.h"
#include "statistics.h"
#include "text_format.h"

// The results file's JSON: the few conversions the field lists in results.h
// cannot make, reading a document with messages that name the file and the
// field, and the checks of what a reader can rely on.
namespace sorvantel {

namespace {

// One variant's entry in "variants".
struct VariantBuild {
  std::string flags;
};
SORVANTEL_JSON_FIELDS(VariantBuild, flags)

}  // namespace

void to_json(Json &json, const NamedTexts &texts) {
  json = Json::object();
  for (const auto &[name, text] : texts) json[name] = text;
}

void from_json(const Json &json, NamedTexts &texts) {
  json_fields::check_type<NamedTexts>(json);
  texts.clear();
  for (const auto &[name, text] : json.items())
    texts.emplace_back(name, text.get<std::optional<std::string>>().value_or(""));
}

void to_json(Json &json, const VariantFlags &variants) {
  json = Json::object();
  for (const auto &[variant, flags] : variants) json[variant] = VariantBuild{flags};
}

void from_json(const Json &json, VariantFlags &variants) {
  json_fields::check_type<VariantFlags>(json);
  variants.clear();
  for (const auto &[variant, build] : json.items())
    variants.emplace_back(variant, build.get<std::optional<VariantBuild>>().value_or(VariantBuild{}).flags);
}

void set_times(ProgramResult &result, std::vector<double> seconds) {
  result.seconds = std::move(seconds);
  result.median = result.min = result.max = result.spread = result.median_low = result.median_high = std::nullopt;
  if (result.seconds.empty()) return;
  Summary summary = summarise(result.seconds);
  result.median = summary.median;
  result.min = summary.min;
  result.max = summary.max;
  result.spread = summary.spread;
  if (auto interval = median_interval(result.seconds)) {
    result.median_low = interval->low;
    result.median_high = interval->high;
  }
}

namespace {

// A json exception's message without the library's prefix
// ("[json.exception.type_error.302] ").
std::string message_of(const Json::exception &error) {
  std::string message = error.what();
  std::size_t bracket = message.find("] ");
  return message.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos ? message.substr(bracket + 2)
                                                                                    : message;
}

// "results[3].seconds[1]" for the JSON pointer "/results/3/seconds/1" in
// `document`: an index where the value is in an array, a key elsewhere.
std::string place_of(const Json &document, Json::json_pointer pointer) {
  std::string place;
  while (!pointer.empty()) {
    std::string token = pointer.back();
    pointer.pop_back();
    bool in_array = document.contains(pointer) && document.at(pointer).is_array();
    place = (in_array ? "[" + token + "]" : "." + token) + place;
  }
  return place.empty() || place[0] != '.' ? place : place.substr(1);
}

// A json exception as "results[3].threads is not an integer": the pointer
// that JSON_DIAGNOSTICS puts in front of the message as a place in the file.
std::string describe(const Json &document, const Json::exception &error) {
  std::string message = message_of(error);
  std::size_t close = message.find(") ");
  if (message.rfind("(/", 0) != 0 || close == std::string::npos) return message;
  return place_of(document, Json::json_pointer(message.substr(1, close - 1))) + " " + message.substr(close + 2);
}


// Whether a figure the file gives agrees with the one its seconds give (to
// the precision of hand-written decimals).
bool agrees(double stored, double computed) {
  return std::fabs(stored - computed) <= 1e-9 * std::max(std::fabs(stored), std::fabs(computed));
}

// A machine limit is a rate the machine reached: every figure and ratio taken
// from it (a fraction of the limit, the roofline's axes and ceilings) needs it
// positive and finite. A figure that is absent or null was not measured.
void check_machine_limits(const MachineLimits &machine, const std::string &path) {
  const std::pair<const char *, const MachineLimit MachineLimits::*> limits[] = {
      {"peak_gflops_no_fma", &MachineLimits::peak_gflops_no_fma}, {"peak_gflops_fma", &MachineLimits::peak_gflops_fma},
      {"stream_read_gbs", &MachineLimits::stream_read_gbs},       {"stream_copy_gbs", &MachineLimits::stream_copy_gbs},
      {"stream_triad_gbs", &MachineLimits::stream_triad_gbs}};
  for (const auto &[name, member] : limits)
    for (const auto &[part, figure] : {std::pair{"one_core", (machine.*member).one_core},
                                       std::pair{"all_cores", (machine.*member).all_cores}})
      if (figure && !(std::isfinite(*figure) && *figure > 0))
        throw ResultsFileError(path + ": machine." + name + "." + part + " is " + format_exact(*figure) +
                               ": a measured limit is a positive number (null when it was not measured)");
}

// What compare, report and history rely on, beyond the types: a key for
// every result and no key twice, times that can be times, and a summary that
// is that of the times. Then the summary and the derived figures are made
// from the times.
void check_and_derive(StoredResultsFile &file) {
  std::map<ResultKey, std::size_t> seen;
  for (std::size_t index = 0; index < file.results.size(); ++index) {
    ProgramResult &result = file.results[index];
    std::string where = file.path + ": results[" + std::to_string(index) + "].";
    if (result.program.empty()) throw ResultsFileError(where + "program is missing");
    if (result.variant.empty()) throw ResultsFileError(where + "variant is missing");
    if (result.threads < 1) throw ResultsFileError(where + "threads is missing or not a positive integer");
    auto [earlier, added] = seen.emplace(result.key(), index);
    if (!added)
      throw ResultsFileError(file.path + ": results[" + std::to_string(index) + "] repeats results[" +
                             std::to_string(earlier->second) + "] (" + result.name() +
                             "): a program, variant and team is listed once");
    if (!result.other_processors.empty() && result.other_processors.size() != result.seconds.size())
      throw ResultsFileError(where + "other_processors has " + std::to_string(result.other_processors.size()) +
                             " values for " + std::to_string(result.seconds.size()) +
                             " seconds: one per time is needed");
    for (std::size_t sample = 0; sample < result.seconds.size(); ++sample)
      if (!(result.seconds[sample] >= 0))
        throw ResultsFileError(where + "seconds[" + std::to_string(sample) + "] is negative (" +
                               format_exact(result.seconds[sample]) + ")");
    std::optional<double> median = result.median, min = result.min, max = result.max;
    if (result.seconds.empty()) {
      // A summary without its times (no file this runner writes): kept.
      if (median && !(*median >= 0)) throw ResultsFileError(where + "median is negative (" + format_exact(*median) + ")");
      if (median && min && max && *median > 0) result.spread = (*max - *min) / *median;
      continue;
    }
    set_times(result, result.seconds);
    const std::pair<const char *, std::optional<double>> given[] = {{"median", median}, {"min", min}, {"max", max}};
    const double computed[] = {*result.median, *result.min, *result.max};
    for (int figure = 0; figure < 3; ++figure)
      if (given[figure].second && !agrees(*given[figure].second, computed[figure]))
        throw ResultsFileError(where + given[figure].first + " (" + format_exact(*given[figure].second) +
                               ") is not the " + given[figure].first + " of its seconds (" +
                               format_exact(computed[figure]) + ")");
  }
  if (file.machine) check_machine_limits(*file.machine, file.path);
  if (file.allowed_processors && *file.allowed_processors < 1)
    throw ResultsFileError(file.path + ": allowed_processors is not a positive count");
  compute_derived_figures(file.results, file.machine, processors_of(file));
}

// Parses JSON; when the parser cannot hold a number (1e999), parses again
// keeping track of where it is, so that the number is named with its place
// in the file (only then: the tracking is a call for every value).
Json parse_json(const std::string &text, const std::string &path) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error &error) {
    throw ResultsFileError(path + ": not valid JSON (" + message_of(error) + ")");
  } catch (const Json::exception &) {
  }
  struct Level {
    bool array;
    std::size_t index;
    std::string key;
  };
  std::vector<Level> levels;
  auto track = [&levels](int, Json::parse_event_t event, Json &parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        levels.push_back({event == Json::parse_event_t::array_start, 0, ""});
        break;
      case Json::parse_event_t::key:
        levels.back().key = parsed.get<std::string>();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        levels.pop_back();
        if (!levels.empty() && levels.back().array) levels.back().index++;
        break;
      case Json::parse_event_t::value:
        if (!levels.empty() && levels.back().array) levels.back().index++;
        break;
    }
    return true;
  };
  try {
    return Json::parse(text, track);
  } catch (const Json::exception &error) {  // the same number out of range
    std::string place;
    for (const Level &level : levels)
      place += level.array ? "[" + std::to_string(level.index) + "]" : (place.empty() ? "" : ".") + level.key;
    throw ResultsFileError(path + ": " + (place.empty() ? "a value" : place) + " cannot be read (" + message_of(error) +
                           ")");
  }
}

}  // namespace

StoredResultsFile parse_results_text(const std::string &text, const std::string &path) {
  Json document = parse_json(text, path);
  if (!document.is_object()) throw ResultsFileError(path + ": not a results file (the top level is not a JSON object)");
  auto schema = document.find("schema");
  if (schema == document.end() || !schema->is_string())
    throw ResultsFileError(path + ": not a results file (no \"schema\" field; expected \"" + results_schema + "\")");
  if (*schema != results_schema)
    throw ResultsFileError(path + ": unsupported schema \"" + schema->get<std::string>() + "\" (expected \"" +
                           results_schema + "\")");
  auto results = document.find("results");
  if (results == document.end() || !results->is_array()) throw ResultsFileError(path + ": no \"results\" array");
  StoredResultsFile file;
  try {
    document.get_to(file);
  } catch (const Json::exception &error) {
    throw ResultsFileError(path + ": " + describe(document, error));
  }
  file.path = path;
  check_and_derive(file);
  return file;
}

StoredResultsFile read_results_file(const std::string &path) {
  std::string text;
  try {
    text = read_input_file(path, results_file_limit, "a results file");
  } catch (const InputFileError &error) {
    throw ResultsFileError(error.what());
  }
  return parse_results_text(text, path);
}

}  // namespace sorvantel
