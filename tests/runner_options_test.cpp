#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "command_options.h"
#include "programs.h"

namespace {

using sorvantel::parse_team_list;
using sorvantel::parse_variant_list;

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

  auto none = parse_team_list({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].threads);
}

TEST(CommandOptions, BadTeamSizesAreRejected) {
  for (const char *word : {"0", "-1", "two", "3x", "1.5", "1,,x"}) {
    EXPECT_THROW(parse_team_list({word}), std::invalid_argument) << word;
  }
}

TEST(CommandOptions, VariantLists) {
  EXPECT_EQ(parse_variant_list({}), std::vector<std::string>{"optimised"});
  EXPECT_EQ(parse_variant_list({"reference,optimised", "reference"}),
            (std::vector<std::string>{"reference", "optimised"}));
  EXPECT_THROW(parse_variant_list({"optimized"}), std::invalid_argument);
}

TEST(CommandOptions, ProgramEnvironment) {
  sorvantel::TeamSetting three{3};
  auto environment = sorvantel::program_environment(three, true);
  EXPECT_EQ(environment.at("OMP_NUM_THREADS"), "3");
  EXPECT_EQ(environment.at("OMP_PROC_BIND"), "close");
  EXPECT_EQ(environment.at("OMP_PLACES"), "cores");
  auto plain = sorvantel::program_environment(sorvantel::TeamSetting{}, false);
  EXPECT_TRUE(plain.empty());
}

TEST(CommandOptions, SelectionByProgramOrSubsystem) {
  sorvantel::BuildLayout nothing_built(std::filesystem::temp_directory_path() / "sorvantel-no-such-bin", "/nonexistent");
  const auto &table = sorvantel::program_table();
  ASSERT_FALSE(table.empty());
  const auto &first = table.front();
  auto by_name = sorvantel::select_programs({first.name}, nothing_built, {"optimised"});
  ASSERT_EQ(by_name.size(), 1u);
  EXPECT_EQ(by_name[0]->name, first.name);
  auto by_subsystem = sorvantel::select_programs({first.subsystem}, nothing_built, {"optimised"});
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
  ASSERT_NE(scaleprod, nullptr);
  // Twice the sizes in one dimension: twice the work.
  sorvantel::ProblemSizes wider{{"rows", 1024}, {"cols", 2048}, {"depth", 1024}};
  EXPECT_EQ(scaleprod->work(wider), 2 * scaleprod->work(scaleprod->sizes));
  EXPECT_EQ(scaleprod->sizes.describe(), "rows=1024 cols=1024 depth=1024");
  EXPECT_EQ(sorvantel::find_program("no-such-program"), nullptr);
}

TEST(ProgramList, ParsesDeclaredProgramsAndSkipsIncompleteLines) {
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
