#include "command_options.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "system_info.h"

namespace sorvantel {

namespace {

std::vector<std::string> split_commas(const std::vector<std::string> &items) {
  std::vector<std::string> words;
  for (const auto &item : items) {
    std::stringstream stream(item);
    for (std::string word; std::getline(stream, word, ',');)
      if (!word.empty()) words.push_back(word);
  }
  return words;
}

}  // namespace

int TeamSetting::team_size() const { return threads ? *threads : default_team_size(); }

std::vector<TeamSetting> parse_team_list(const std::vector<std::string> &items) {
  std::vector<TeamSetting> teams;
  for (const auto &word : split_commas(items)) {
    TeamSetting team;
    if (word != "default") {
      size_t used = 0;
      int threads = 0;
      try {
        threads = std::stoi(word, &used);
      } catch (const std::exception &) {
        used = 0;
      }
      if (used != word.size() || threads <= 0)
        throw std::invalid_argument("not a team size: \"" + word + "\" (a positive number or \"default\")");
      team.threads = threads;
    }
    bool seen = std::any_of(teams.begin(), teams.end(), [&](const TeamSetting &t) { return t.threads == team.threads; });
    if (!seen) teams.push_back(team);
  }
  if (teams.empty()) teams.push_back(TeamSetting{});
  return teams;
}

std::vector<std::string> parse_variant_list(const std::vector<std::string> &items) {
  std::vector<std::string> variants;
  for (const auto &word : split_commas(items)) {
    const auto &known = known_variants();
    if (std::find(known.begin(), known.end(), word) == known.end())
      throw std::invalid_argument("not a variant: \"" + word + "\" (optimised, unoptimised, reference or reference-large)");
    if (std::find(variants.begin(), variants.end(), word) == variants.end()) variants.push_back(word);
  }
  if (variants.empty()) variants.push_back("optimised");
  return variants;
}

std::vector<const ProgramDefinition *> select_programs(const std::vector<std::string> &names,
                                                       const BuildLayout &layout,
                                                       const std::vector<std::string> &variants) {
  const auto &table = program_table();
  std::vector<bool> chosen(table.size(), false);
  if (names.empty()) {
    for (size_t i = 0; i < table.size(); i++)
      chosen[i] = std::any_of(variants.begin(), variants.end(),
                              [&](const std::string &variant) { return layout.is_built(table[i].name, variant); });
  }
  for (const auto &name : names) {
    bool matched = false;
    for (size_t i = 0; i < table.size(); i++) {
      if (table[i].name == name || table[i].subsystem == name) {
        chosen[i] = true;
        matched = true;
      }
    }
    if (!matched) throw std::invalid_argument("no program or subsystem named \"" + name + "\" (see sorvantel list)");
  }
  std::vector<const ProgramDefinition *> programs;
  for (size_t i = 0; i < table.size(); i++)
    if (chosen[i]) programs.push_back(&table[i]);
  return programs;
}

std::map<std::string, std::string> program_environment(const TeamSetting &team, bool bind) {
  std::map<std::string, std::string> environment;
  if (team.threads) environment["OMP_NUM_THREADS"] = std::to_string(*team.threads);
  if (bind) {
    environment["OMP_PROC_BIND"] = "close";
    environment["OMP_PLACES"] = "cores";
  }
  return environment;
}

CommandPlan plan_command(const std::optional<std::string> &bin_directory,
                         const std::optional<std::string> &expected_directory,
                         const std::vector<std::string> &names, const std::vector<std::string> &variant_items,
                         const std::vector<std::string> &team_items, std::ostream &diagnostics) {
  CommandPlan plan{locate_build(bin_directory, expected_directory), parse_variant_list(variant_items),
                   parse_team_list(team_items), {}};
  plan.programs = select_programs(names, plan.layout, plan.variants);
  if (plan.programs.empty())
    diagnostics << "error: no program is built in " << plan.layout.bin_directory().string() << " (build first)\n";
  return plan;
}

}  // namespace sorvantel
