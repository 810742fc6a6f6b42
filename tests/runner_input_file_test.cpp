// Every file the runner reads is bounded by what a file of its kind can
// hold, and one that is not a regular file where a regular one is meant is
// refused before it is read: a zero device, a link to one, a FIFO without a
// writer, a directory, a sparse file larger than the bound. The reader
// itself, then each command that reads such a file (compare, report,
// collect's status file, verify's expected dump). Device nodes are made with
// mknod in the test's own directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input_file.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;

const std::string runner = SORVANTEL_RUNNER;
const std::string fixture = (fs::path(__FILE__).parent_path() / "fixtures" / "results-base.json").string();

class InputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("sorvantel-input-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    zero_ = (directory_ / "zero").string();
    // A zero device of our own: reads never end.
    if (::mknod(zero_.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) GTEST_SKIP() << "mknod needs root";
    fifo_ = (directory_ / "fifo.json").string();
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    link_ = (directory_ / "link.json").string();
    fs::create_symlink(zero_, link_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  // The runner under a 4 GB address-space limit: a reader that grew without
  // bound would fail here (std::bad_alloc) instead of filling the machine.
  sorvantel::ProcessResult run(const std::vector<std::string> &arguments) const {
    sorvantel::ProcessRequest request;
    request.path = "/bin/sh";
    request.argv = {"sh", "-c", "ulimit -v 4000000 && exec \"$@\"", "sh", runner};
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.environment["PATH"] = (directory_ / "no-slurm").string();  // collect asks no sacct
    request.timeout_seconds = 120;
    return sorvantel::run_process(request);
  }

  fs::path directory_;
  std::string zero_, fifo_, link_;
};

TEST_F(InputFile, OnlyRegularFilesWithinTheBoundAreRead) {
  const std::string big = (directory_ / "big.json").string(), small = (directory_ / "small.txt").string();
  std::ofstream(small) << "0\n";
  // Sparse: larger than the bound without taking the disk.
  fs::resize_file((std::ofstream(big), big), sorvantel::results_file_limit + 1);
  struct Case {
    std::string path;
    std::size_t limit;
    std::string message;  // "" when it reads
  };
  const std::vector<Case> cases = {
      {zero_, sorvantel::results_file_limit,
       zero_ + ": is a character device, not a regular file: not read (a results file is a regular file)"},
      {link_, sorvantel::results_file_limit, link_ + ": is a character device, not a regular file"},
      {fifo_, sorvantel::results_file_limit, fifo_ + ": is a FIFO, not a regular file"},
      {directory_.string(), sorvantel::results_file_limit, directory_.string() + ": is a directory, not a regular file"},
      {big, sorvantel::results_file_limit, big + ": holds more than 1 GiB, more than a results file can hold: not read"},
      {small, 1, small + ": holds more than 1 byte, more than a results file can hold: not read"},
      {small, 2, ""},
      {(directory_ / "missing").string(), 2, "missing: cannot be opened for reading (No such file or directory)"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.path);
    try {
      EXPECT_EQ(sorvantel::read_input_file(test.path, test.limit, "a results file"), "0\n");
      EXPECT_EQ(test.message, "");
    } catch (const sorvantel::InputFileError &error) {
      EXPECT_NE(test.message, "");
      EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
    }
  }
  EXPECT_FALSE(sorvantel::read_optional_input_file((directory_ / "missing").string(), 2, "a status file"));
}

// Each command that reads a file names the file and what it is, exit 1,
// whatever it would have grown to.
TEST_F(InputFile, CommandsRefuseADeviceWhereAFileIsMeant) {
  const fs::path results = directory_ / "results", expected = directory_ / "expected";
  fs::create_directories(results);
  fs::create_directories(expected);
  std::ofstream(results / "7.submission.json") << R"({"job": "7", "partition": "debug", "tasks": 1})";
  fs::copy_file(fixture, results / "7-0-nodeA.json");
  fs::create_symlink(zero_, results / "7-0-nodeA.status");
  fs::create_symlink(zero_, expected / "scaleprod.txt");
  const std::string html = (directory_ / "page.html").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"compare", fixture, zero_}, "sorvantel compare: " + zero_ + ": is a character device, not a regular file"},
      {{"report", link_, "-o", html}, "sorvantel report: " + link_ + ": is a character device, not a regular file"},
      {{"report", fifo_, "-o", html}, "sorvantel report: " + fifo_ + ": is a FIFO, not a regular file"},
      {{"collect", results.string(), "--job", "7", "--no-history", "-o", html},
       "job 7 task 0 on node nodeA: FAILED: the status file " + (results / "7-0-nodeA.status").string() +
           ": is a character device, not a regular file"},
      {{"--bin", SORVANTEL_FAKE_RUN_BIN, "--expected", expected.string(), "verify", "scaleprod"},
       (expected / "scaleprod.txt").string() + ": is a character device, not a regular file"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.arguments.front());
    sorvantel::ProcessResult result = run(test.arguments);
    EXPECT_EQ(result.exit_status, 1) << result.stdout_text << result.stderr_text;
    EXPECT_NE((result.stdout_text + result.stderr_text).find(test.message), std::string::npos)
        << result.stdout_text << result.stderr_text;
  }
}

}  // namespace
