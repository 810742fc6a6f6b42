/*
 * Checks how the runner turns its command line into a plan: which thread teams, which variants,
 * which programs and which OpenMP environment. The pieces are called directly and no program is
 * started, so machine facts such as the default team's size are passed in as plain numbers. Team
 * words pass through stages: the parser splits and deduplicates them, ladders are expanded once
 * the default team's size is known, and teams that turn out equal in size are merged. The
 * remaining tests cover the program table and the text list in which programs are declared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

#include "command_options.h"
#include "programs.h"

namespace {

using sorvantel::parse_team_list;
using sorvantel::parse_variant_list;

// Items and the commas inside them form one flat list, in the order given. The second "2" is
// dropped although it arrives in another item, so five words give four teams. The default team
// holds no thread count, which is why its threads member tests false.
TEST(CommandOptions, TeamListsAcceptCommaListsRepeatsAndDefault) {
  auto teams = parse_team_list({"1,2", "4", "default", "2"});
  ASSERT_EQ(teams.size(), 4u);
  EXPECT_EQ(teams[0].threads, 1);
  EXPECT_EQ(teams[1].threads, 2);
  EXPECT_EQ(teams[2].threads, 4);
  EXPECT_FALSE(teams[3].threads);
  EXPECT_EQ(teams[3].label(), "default");
  EXPECT_EQ(teams[2].label(), "4");
  EXPECT_EQ(teams[2].team_size(), 4);

  // An empty list still yields one team, the default, so a caller has something to run.
  auto none = parse_team_list({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].threads);
}

TEST(CommandOptions, BadTeamSizesAreRejected) {
  // A word is refused as a whole if any part of it is bad: "1,,2" and "1," contain an empty
  // element, "3x" has characters after its number, and 99999999999 does not fit a 32-bit int.
  for (const char *word : {"0", "-1", "two", "3x", "1.5", "1,,x", "", "1,,2", "1,", ",1", " 1", "99999999999"}) {
    EXPECT_THROW(parse_team_list({word}), std::invalid_argument) << word;
  }
}

TEST(CommandOptions, VariantLists) {
  EXPECT_EQ(parse_variant_list({}), std::vector<std::string>{"optimised"});
  // Repeats are dropped across items too, and the first mention fixes the order.
  EXPECT_EQ(parse_variant_list({"reference,optimised", "reference"}),
            (std::vector<std::string>{"reference", "optimised"}));
  // Names must match exactly, so the spelling with a z is an error and not an alias.
  EXPECT_THROW(parse_variant_list({"optimized"}), std::invalid_argument);
  EXPECT_THROW(parse_variant_list({""}), std::invalid_argument);
  EXPECT_THROW(parse_variant_list({"optimised,"}), std::invalid_argument);
}

// What the runner sets for binding, by request and inherited environment.
TEST(CommandOptions, BindingByDefaultUnlessTheEnvironmentSetsIt) {
  using sorvantel::BindRequest;
  using Environment = std::map<std::string, std::string>;
  const Environment close_cores = {{"OMP_PROC_BIND", "close"}, {"OMP_PLACES", "cores"}};
  struct Case {
    const char *name;
    BindRequest request;
    Environment inherited;
    std::string mode;
    bool bound;
    // Only what the runner itself adds, not a merge with the inherited variables. It is empty in
    // the inherited cases, even where bound is true.
    Environment set;
  };
  // Either binding variable, or the GOMP one, counts as a choice already made under the automatic
  // request, while an unrelated OMP_ variable does not. Upper-case FALSE must read as unbound. An
  // explicit request wins over whatever was inherited.
  const std::vector<Case> cases = {
      {"default", BindRequest::automatic, {}, "runner", true, close_cores},
      {"default, other OMP_ variables", BindRequest::automatic, {{"OMP_WAIT_POLICY", "active"}}, "runner", true, close_cores},
      {"inherited OMP_PROC_BIND", BindRequest::automatic, {{"OMP_PROC_BIND", "spread"}}, "inherited", true, {}},
      {"inherited OMP_PLACES", BindRequest::automatic, {{"OMP_PLACES", "threads"}}, "inherited", true, {}},
      {"inherited GOMP_CPU_AFFINITY", BindRequest::automatic, {{"GOMP_CPU_AFFINITY", "0-14"}}, "inherited", true, {}},
      {"inherited OMP_PROC_BIND=false", BindRequest::automatic, {{"OMP_PROC_BIND", "FALSE"}}, "inherited", false, {}},
      {"--bind over the environment", BindRequest::bind, {{"OMP_PROC_BIND", "spread"}}, "runner", true, close_cores},
      {"--no-bind", BindRequest::no_bind, {}, "off", false, {{"OMP_PROC_BIND", "false"}}},
      {"--no-bind over the environment", BindRequest::no_bind, {{"OMP_PLACES", "cores"}}, "off", false,
       {{"OMP_PROC_BIND", "false"}}},
  };
  for (const Case &c : cases) {
    sorvantel::Binding binding = sorvantel::choose_binding(c.request, c.inherited);
    EXPECT_EQ(binding.mode, c.mode) << c.name;
    EXPECT_EQ(binding.bound, c.bound) << c.name;
    EXPECT_EQ(binding.environment, c.set) << c.name;
    // A numbered team adds OMP_NUM_THREADS to the binding's variables. The default team adds
    // nothing, which leaves the thread count to the program's own environment.
    Environment with_team = c.set;
    with_team["OMP_NUM_THREADS"] = "3";
    EXPECT_EQ(sorvantel::program_environment(sorvantel::TeamSetting{3}, binding), with_team) << c.name;
    EXPECT_EQ(sorvantel::program_environment(sorvantel::TeamSetting{}, binding), c.set) << c.name;
  }
}

// 15 and default on a machine whose default team is 15 are one team.
TEST(CommandOptions, TeamsOfEqualSizeAreRunOnce) {
  auto teams = parse_team_list({"15,default,1,4,1"});
  ASSERT_EQ(teams.size(), 4u);  // the repeated 1 is dropped by the parser
  std::vector<sorvantel::ProgramTeam> probed;
  // Sizes in the order of the parsed teams: 15, default, 1, 4. The size assertion above ends the
  // test on a mismatch, so the loop cannot index past this array.
  const int sizes[] = {15, 15, 1, 4};
  for (size_t i = 0; i < teams.size(); i++) probed.push_back({teams[i], sizes[i], {}});
  std::vector<std::string> notes;
  // The default team also has 15 threads, so it folds into the earlier 15 and leaves a note. The
  // sizes 15, 15, 1, 4 become 15, 1, 4.
  auto kept = sorvantel::merge_equal_teams(probed, notes);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].setting.label(), "15");
  EXPECT_EQ(kept[1].setting.label(), "1");
  std::vector<int> kept_sizes;
  for (const auto &team : kept) kept_sizes.push_back(team.threads);
  EXPECT_EQ(kept_sizes, (std::vector<int>{15, 1, 4}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "team default is 15 threads, the same as team 15: run once, as 15");
  EXPECT_EQ(teams[1].describe(15), "15 (default)");
}

// The ladder: the powers of two below the default team, then the default
// team itself, for the machine sizes the suite meets.
TEST(CommandOptions, TeamLadderUpToTheDefaultTeam) {
  // A default team of 6 gives 1, 2, 4 and then 6. When the default is itself a power of two, as 16
  // is, it appears once and not twice.
  const std::vector<std::pair<int, std::vector<int>>> ladders = {
      {1, {1}},          {2, {1, 2}},          {3, {1, 2, 3}},
      {6, {1, 2, 4, 6}}, {15, {1, 2, 4, 8, 15}}, {16, {1, 2, 4, 8, 16}},
      {64, {1, 2, 4, 8, 16, 32, 64}}};
  for (const auto &[default_team, rungs] : ladders)
    EXPECT_EQ(sorvantel::team_ladder(default_team), rungs) << "default team " << default_team;
}

// "ladder" is a word of the list like the others: its rungs take its place,
// the top one as the default team, and a team given twice (by the ladder and
// by itself, or two ladders) is run once, where it first comes.
TEST(CommandOptions, LadderWordExpandsInsideTeamLists) {
  auto labels = [](const std::vector<sorvantel::TeamSetting> &teams) {
    std::vector<std::string> words;
    for (const auto &team : teams) words.push_back(team.label());
    return words;
  };
  using Words = std::vector<std::string>;
  // With a default of 8 the ladder is 1, 2, 4, default. After "default,4" only 1 and 2 are new, so
  // the result is default, 4, 1, 2. Comparison here is by setting: an explicit 16 stays beside a
  // default of 15.
  const std::vector<std::tuple<std::vector<std::string>, int, Words>> cases = {
      {{"ladder"}, 6, {"1", "2", "4", "default"}},
      {{"ladder"}, 1, {"default"}},
      {{"3,ladder"}, 6, {"3", "1", "2", "4", "default"}},
      {{"ladder", "1,default,ladder"}, 15, {"1", "2", "4", "8", "default"}},
      {{"ladder,16"}, 15, {"1", "2", "4", "8", "default", "16"}},
      {{"default,4", "ladder"}, 8, {"default", "4", "1", "2"}},
      {{"1,2"}, 15, {"1", "2"}},
  };
  for (const auto &[items, default_team, expected] : cases) {
    auto parsed = parse_team_list(items);
    EXPECT_EQ(labels(sorvantel::expand_ladders(parsed, default_team)), expected)
        << items[0] << " with a default team of " << default_team;
  }
  // Parsing keeps the ladder as a single unexpanded entry, because its rungs depend on the default
  // team. The 2 therefore survives here, although expansion may produce it as well.
  auto parsed = parse_team_list({"ladder,ladder,2"});
  EXPECT_EQ(labels(parsed), (Words{"ladder", "2"}));
  EXPECT_TRUE(sorvantel::has_ladder(parsed));
  EXPECT_FALSE(sorvantel::has_ladder(parse_team_list({"1,default"})));
  for (const char *word : {"Ladder", "ladders", "ladder,", "ladder4"})
    EXPECT_THROW(parse_team_list({word}), std::invalid_argument) << word;
}

TEST(CommandOptions, SelectionByProgramOrSubsystem) {
  // A layout over a directory expected not to exist. Programs asked for by name or subsystem are
  // still selected, so being built matters only when no names are given.
  sorvantel::BuildLayout nothing_built(std::filesystem::temp_directory_path() / "sorvantel-no-such-bin", "/nonexistent");
  const auto &table = sorvantel::program_table();
  ASSERT_FALSE(table.empty());
  const auto &first = table.front();
  auto by_name = sorvantel::select_programs({first.name}, nothing_built, {"optimised"});
  ASSERT_EQ(by_name.size(), 1u);
  EXPECT_EQ(by_name[0]->name, first.name);
  auto by_subsystem = sorvantel::select_programs({first.subsystem}, nothing_built, {"optimised"});
  // This loop would pass on an empty selection, hence the separate check that follows it.
  for (auto *program : by_subsystem) EXPECT_EQ(program->subsystem, first.subsystem);
  EXPECT_FALSE(by_subsystem.empty());
  // No names: only what is built, and nothing is.
  EXPECT_TRUE(sorvantel::select_programs({}, nothing_built, {"optimised"}).empty());
  EXPECT_THROW(sorvantel::select_programs({"no-such-program"}, nothing_built, {"optimised"}), std::invalid_argument);
}

TEST(ProgramTable, WorkAndFootprintFollowTheSizes) {
  for (const auto &program : sorvantel::program_table()) {
    SCOPED_TRACE(program.name);
    EXPECT_GT(program.work(program.sizes), 0u);
    EXPECT_GT(program.footprint_bytes(program.sizes), 0u);
    EXPECT_FALSE(program.work_formula.empty());
    EXPECT_FALSE(program.subsystem.empty());
  }
  const auto *scaleprod = sorvantel::find_program("scaleprod");
  // An assertion, because the pointer is dereferenced below.
  ASSERT_NE(scaleprod, nullptr);
  // Twice the sizes in one dimension: twice the work.
  sorvantel::ProblemSizes wider{{"rows", 1024}, {"cols", 2048}, {"depth", 1024}};
  // Only cols differs from the table's sizes, 2048 against 1024, so exact doubling shows that work
  // is proportional to cols with no constant part added.
  EXPECT_EQ(scaleprod->work(wider), 2 * scaleprod->work(scaleprod->sizes));
  EXPECT_EQ(scaleprod->sizes.describe(), "rows=1024 cols=1024 depth=1024");
  EXPECT_EQ(sorvantel::find_program("no-such-program"), nullptr);
}

TEST(ProgramList, ParsesDeclaredProgramsAndSkipsIncompleteLines) {
  // Each line holds a name, a folder and then the variants. The blank line and the lone word
  // "broken" are passed over without an error, which leaves two programs, their variants in the
  // order written.
  auto programs = sorvantel::parse_program_list(
      "scaleprod matrix-products unoptimised optimised reference\n\nallpairs paths-and-tables optimised reference\n"
      "broken\n");
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].name, "scaleprod");
  EXPECT_EQ(programs[0].folder, "matrix-products");
  EXPECT_EQ(programs[0].variants.size(), 3u);
  EXPECT_EQ(programs[1].variants, (std::vector<std::string>{"optimised", "reference"}));
}

}  // namespace
