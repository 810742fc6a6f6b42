/*
 * Checks how the runner learns about its surroundings: the provenance file of a build, the default
 * size of a thread team and the inherited OpenMP variables. The first test writes a small file and
 * reads it back case by case. The other two set variables in the environment of the test process
 * itself, which code run later in that process would also see.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "openmp_environment.h"
#include "system_info.h"

namespace {

namespace fs = std::filesystem;

// The provenance file the build writes: a commit and a dirty flag; anything
// else is unknown.
TEST(SystemInfo, BuildProvenanceIsReadFromTheBuildsFile) {
  // The process id in the name keeps two test runs at the same time from overwriting each other's
  // file.
  fs::path file = fs::temp_directory_path() / ("sorvantel-provenance-" + std::to_string(::getpid()) + ".txt");
  const std::string commit(40, 'a');
  struct Case {
    std::string text;
    std::optional<std::string> commit;
    std::optional<bool> dirty;
  };
  const std::vector<Case> cases = {
      {"commit " + commit + "\ndirty false\n", commit, false},
      {"commit " + commit + "\ndirty true\n", commit, true},
      {"commit unknown\ndirty false\n", std::nullopt, false},
      {"commit 12345\ndirty maybe\n", std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line reads it. Opening it also empties the file, so no text of the
    // previous case remains.
    std::ofstream(file) << c.text;
    sorvantel::BuildProvenance provenance = sorvantel::read_build_provenance(file);
    EXPECT_EQ(provenance.commit, c.commit) << c.text;
    EXPECT_EQ(provenance.dirty, c.dirty) << c.text;
  }
  fs::remove(file);
  // A file that is absent gives an unknown commit, not an exception.
  EXPECT_FALSE(sorvantel::read_build_provenance(file).commit);
}

TEST(SystemInfo, DefaultTeamFollowsAnInheritedThreadCount) {
  const char *saved = std::getenv("OMP_NUM_THREADS");
  // Copied because the setenv calls below may invalidate the text getenv pointed to; after them,
  // saved serves only to tell set from unset.
  std::string saved_value = saved ? saved : "";
  ::setenv("OMP_NUM_THREADS", "7", 1);
  EXPECT_EQ(sorvantel::default_team_size(), 7);
  ::setenv("OMP_NUM_THREADS", "5,2", 1);  // nested levels: the first is the team
  EXPECT_EQ(sorvantel::default_team_size(), 5);
  ::unsetenv("OMP_NUM_THREADS");
  EXPECT_GE(sorvantel::default_team_size(), 1);
  EXPECT_LE(sorvantel::default_team_size(), (int)sysconf(_SC_NPROCESSORS_ONLN));
  if (saved) ::setenv("OMP_NUM_THREADS", saved_value.c_str(), 1);
}

// The OpenMP variables and libgomp's own (GOMP_CPU_AFFINITY binds threads
// too), nothing else.
TEST(SystemInfo, InheritedOpenmpEnvironmentHoldsOnlyOpenmpVariables) {
  ::setenv("OMP_SCHEDULE", "dynamic", 1);
  ::setenv("GOMP_SPINCOUNT", "1000", 1);
  ::setenv("NOT_OMP_VARIABLE", "x", 1);
  auto environment = sorvantel::inherited_openmp_environment();
  EXPECT_EQ(environment.at("OMP_SCHEDULE"), "dynamic");
  EXPECT_EQ(environment.at("GOMP_SPINCOUNT"), "1000");
  // The loop visits every entry, so NOT_OMP_VARIABLE, which merely contains the prefix, would fail
  // here.
  for (const auto &[name, value] : environment)
    EXPECT_TRUE(name.rfind("OMP_", 0) == 0 || name.rfind("GOMP_", 0) == 0) << name;
  ::unsetenv("OMP_SCHEDULE");
  ::unsetenv("GOMP_SPINCOUNT");
  ::unsetenv("NOT_OMP_VARIABLE");
}

}  // namespace
