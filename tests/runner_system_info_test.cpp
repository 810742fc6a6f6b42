#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "system_info.h"

namespace {

namespace fs = std::filesystem;

const std::string commit_a(40, 'a');
const std::string commit_b = "0123456789abcdef0123456789abcdef01234567";

// A scratch source tree in which each test lays out a .git by hand.
class GitLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("sorvantel-git-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "tree");
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  fs::path tree() const { return root_ / "tree"; }
  fs::path root_;
};

TEST_F(GitLayout, LooseBranchRef) {
  write(tree() / ".git/HEAD", "ref: refs/heads/main\n");
  write(tree() / ".git/refs/heads/main", commit_a + "\n");
  EXPECT_EQ(sorvantel::read_git_commit(tree()), commit_a);
}

TEST_F(GitLayout, PackedRefIsFoundAndPeeledLinesSkipped) {
  write(tree() / ".git/HEAD", "ref: refs/heads/topic\n");
  write(tree() / ".git/packed-refs", "# pack-refs with: peeled fully-peeled sorted\n" + commit_a +
                                         " refs/heads/main\n" + commit_b + " refs/heads/topic\n^" + commit_a + "\n");
  EXPECT_EQ(sorvantel::read_git_commit(tree()), commit_b);
}

TEST_F(GitLayout, DetachedHead) {
  write(tree() / ".git/HEAD", commit_b + "\n");
  EXPECT_EQ(sorvantel::read_git_commit(tree()), commit_b);
}

TEST_F(GitLayout, WorktreeWithCommonDirectory) {
  // .git is a file naming the worktree's directory; the branch lives in the
  // main repository's refs (reached through commondir).
  write(root_ / "repo/.git/worktrees/tree/HEAD", "ref: refs/heads/runner\n");
  write(root_ / "repo/.git/worktrees/tree/commondir", "../..\n");
  write(root_ / "repo/.git/refs/heads/runner", commit_b + "\n");
  write(tree() / ".git", "gitdir: " + (root_ / "repo/.git/worktrees/tree").string() + "\n");
  EXPECT_EQ(sorvantel::read_git_commit(tree()), commit_b);
}

TEST_F(GitLayout, UnknownWhenThereIsNoRepositoryOrNoSuchRef) {
  EXPECT_FALSE(sorvantel::read_git_commit(tree()));
  write(tree() / ".git/HEAD", "ref: refs/heads/unborn\n");
  EXPECT_FALSE(sorvantel::read_git_commit(tree()));
  write(tree() / ".git/HEAD", "garbage\n");
  EXPECT_FALSE(sorvantel::read_git_commit(tree()));
}

TEST(SystemInfo, DefaultTeamFollowsAnInheritedThreadCount) {
  const char *saved = std::getenv("OMP_NUM_THREADS");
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

TEST(SystemInfo, InheritedOpenmpEnvironmentHoldsOnlyOmpVariables) {
  ::setenv("OMP_SCHEDULE", "dynamic", 1);
  ::setenv("NOT_OMP_VARIABLE", "x", 1);
  auto environment = sorvantel::inherited_openmp_environment();
  EXPECT_EQ(environment.at("OMP_SCHEDULE"), "dynamic");
  for (const auto &[name, value] : environment) EXPECT_EQ(name.rfind("OMP_", 0), 0u) << name;
  ::unsetenv("OMP_SCHEDULE");
  ::unsetenv("NOT_OMP_VARIABLE");
}

}  // namespace
