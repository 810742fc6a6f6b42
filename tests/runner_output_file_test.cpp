// Every file a command writes and its standard output: each output option
// against a device node, a FIFO, a symbolic link and a hard link to an input
// (all private to the test's directory); outputs that are also inputs; the
// temporary file beside the target; standard output on a full device and on a
// pipe whose reader has gone; and the names `make run` gives its results.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "digest.h"
#include "fake_dump.h"
#include "output_file.h"
#include "process.h"
#include "text_helpers.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

const std::string runner = SORVANTEL_RUNNER;
const std::string fake_run_bin = SORVANTEL_FAKE_RUN_BIN;
// Four repetitions: the fewest for which the gate against base.json (the
// same constant times) can show that nothing got slower, and so pass.
const Arguments quick_run = {"run", "scaleprod", "--no-machine", "--repetitions", "4", "--warmup", "0"};

Arguments joined(Arguments first, const Arguments &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Ending {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string stderr_text;
};

// The runner with its standard output on the file `stdout_path` (opened for
// writing, not created) or on the write end of a pipe whose reader has
// closed, its standard error captured.
Ending run_with_stdout(const Arguments &arguments, const std::string &stdout_path, const fs::path &directory,
                       const std::map<std::string, std::string> &environment = {}) {
  Arguments argv = joined({runner, "--bin", fake_run_bin}, arguments);
  std::vector<char *> pointers;
  for (auto &argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  std::vector<std::string> variables;
  for (char **variable = environ; *variable; variable++) variables.push_back(*variable);
  for (const auto &[name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char *> environment_pointers;
  for (auto &variable : variables) environment_pointers.push_back(variable.data());
  environment_pointers.push_back(nullptr);

  std::string stderr_path = (directory / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_ends[2] = {-1, -1};
  if (stdout_path.empty()) {
    if (::pipe(pipe_ends) != 0) return {};
    ::close(pipe_ends[0]);  // the reader has gone before the first write
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, runner.c_str(), &actions, nullptr, pointers.data(), environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  if (spawned != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  Ending ending;
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ending.stderr_text = read_text(stderr_path);
  return ending;
}

// What a FIFO receives while a command runs: a reader that is there before
// the command opens it and reads until the command has ended.
class FifoReader {
 public:
  explicit FifoReader(const std::string &path) : descriptor_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    thread_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        ssize_t count = ::read(descriptor_, buffer, sizeof buffer);
        if (count > 0) {
          text_.append(buffer, (size_t)count);
        } else if (count == 0 && done_) {
          return;  // no writer left, nothing more in the pipe
        } else {
          ::usleep(1000);
        }
      }
    });
  }
  std::string finish() {
    done_ = true;
    thread_.join();
    ::close(descriptor_);
    return text_;
  }

 private:
  int descriptor_;
  std::atomic<bool> done_{false};
  std::string text_;
  std::thread thread_;
};

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    directory_ = fs::temp_directory_path() /
                 ("sorvantel-outputs-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    base_ = path("base.json");
    history_ = path("h.sqlite");
    record_ = path("record.txt");
    ASSERT_EQ(sorvantel(joined(quick_run, {"--history", history_, "--output", base_})).exit_status, 0);
    // A fleet results directory with one job of one finished task.
    fleet_ = path("fleet");
    fs::create_directories(fleet_);
    std::ofstream(fleet_ + "/7.submission.json") << R"({"job": "7", "partition": "debug", "tasks": 1})";
    fs::copy_file(base_, fleet_ + "/7-0-vm.json");
    std::ofstream(fleet_ + "/7-0-vm.status") << "0\n";
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::string path(const std::string &name) const { return (directory_ / name).string(); }

  sorvantel::ProcessResult sorvantel(const Arguments &arguments) {
    sorvantel::ProcessRequest request;
    request.path = runner;
    request.argv = joined({runner, "--bin", fake_run_bin}, arguments);
    request.environment = {{"SORVANTEL_FAKE_RECORD", record_}, {"PATH", path("no-slurm-here")}};
    request.timeout_seconds = 120;
    return sorvantel::run_process(request);
  }

  fs::path directory_;
  std::string base_, history_, record_, fleet_;
};

// Every output option against a private null device node, a FIFO, a
// symbolic link and a hard link to an input: the node and the FIFO are
// written in place and stay what they are, the link's target is written and
// the link stays, and the hard link is refused before anything is written.
TEST_F(OutputFiles, EveryOutputOptionAgainstSpecialFilesLinksAndInputs) {
  struct Option {
    const char *name;
    std::function<Arguments(const std::string &)> arguments;
    std::string input;  // what the hard link is made to
    bool json;          // the output is one JSON document
  };
  const std::vector<Option> options = {
      {"run --output", [&](const std::string &out) { return joined(quick_run, {"--no-history", "--baseline", base_, "--output", out}); },
       base_, true},
      {"run --csv", [&](const std::string &out) { return joined(quick_run, {"--no-history", "--baseline", base_, "--csv", out}); },
       base_, false},
      {"report -o", [&](const std::string &out) { return Arguments{"report", base_, "-o", out}; }, base_, false},
      {"compare --json", [&](const std::string &out) { return Arguments{"compare", base_, base_, "--json", out}; }, base_, true},
      {"collect -o", [&](const std::string &out) { return Arguments{"collect", fleet_, "--no-history", "-o", out}; },
       fleet_ + "/7-0-vm.json", false},
  };
  enum class Target { device, fifo, symlink, hard_link };
  const std::vector<std::pair<Target, const char *>> targets = {
      {Target::device, "null device node"}, {Target::fifo, "FIFO"}, {Target::symlink, "symbolic link"},
      {Target::hard_link, "hard link to an input"}};
  for (const Option &option : options) {
    for (const auto &[target, target_name] : targets) {
      SCOPED_TRACE(std::string(option.name) + " against a " + target_name);
      std::string out = path("out"), victim = path("victim");
      fs::remove(out);
      std::ofstream(victim) << "old\n";
      std::string input_before = read_text(option.input);
      std::unique_ptr<FifoReader> reader;
      switch (target) {
        case Target::device:
          ASSERT_EQ(::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
          break;
        case Target::fifo:
          ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0);
          reader = std::make_unique<FifoReader>(out);
          break;
        case Target::symlink:
          fs::create_symlink("victim", out);
          break;
        case Target::hard_link:
          fs::create_hard_link(option.input, out);
          break;
      }
      sorvantel::ProcessResult result = sorvantel(option.arguments(out));
      std::string received = reader ? reader->finish() : "";
      struct stat status;
      ASSERT_EQ(::lstat(out.c_str(), &status), 0);
      switch (target) {
        case Target::device:
          EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
          EXPECT_TRUE(S_ISCHR(status.st_mode));
          EXPECT_EQ(status.st_rdev, makedev(1, 3));
          break;
        case Target::fifo:
          EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
          EXPECT_TRUE(S_ISFIFO(status.st_mode));
          EXPECT_FALSE(received.empty());
          // Written once, at the end: one whole document.
          if (option.json) {
            EXPECT_FALSE(nlohmann::json::parse(received, nullptr, false).is_discarded()) << received;
          }
          break;
        case Target::symlink:
          EXPECT_EQ(result.exit_status, 0) << result.stderr_text;
          EXPECT_TRUE(S_ISLNK(status.st_mode));
          EXPECT_EQ(fs::read_symlink(out), "victim");
          EXPECT_NE(read_text(victim), "old\n");
          if (option.json) {
            EXPECT_FALSE(nlohmann::json::parse(read_text(victim), nullptr, false).is_discarded());
          }
          break;
        case Target::hard_link:
          EXPECT_EQ(result.exit_status, 2) << result.stderr_text;
          EXPECT_NE(result.stderr_text.find("is the same file as"), std::string::npos) << result.stderr_text;
          EXPECT_EQ(status.st_nlink, 2u);
          break;
      }
      EXPECT_EQ(read_text(option.input), input_before);
    }
  }
}

// Each output that is also an input or another output, however it is
// spelt: a usage error before anything runs or is written.
TEST_F(OutputFiles, OutputThatIsAlsoAnInputIsRefusedBeforeAnythingRuns) {
  std::string candidate = path("c.json");
  fs::copy_file(base_, candidate);
  fs::create_directories(path("dir"));
  std::string relative_base = fs::relative(base_, fs::current_path()).string();
  struct Case {
    Arguments arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {joined(quick_run, {"--csv", history_, "--history", history_}), "is the same file as --csv " + history_},
      {joined(quick_run, {"--output", history_, "--history", history_}), "is the same file as --output " + history_},
      {joined(quick_run, {"--no-history", "--output", base_, "--baseline", base_}), "--output " + base_ + " is the same file as --baseline"},
      {joined(quick_run, {"--no-history", "--output", relative_base, "--baseline", base_}), "is the same file as --baseline"},
      {joined(quick_run, {"--no-history", "--output", path("./base.json"), "--baseline", relative_base}), "is the same file as --baseline"},
      {joined(quick_run, {"--no-history", "--output", path("missing.json"), "--csv", path("dir/../missing.json")}),
       "is the same file as --output"},
      {joined(quick_run, {"--no-history", "--output", path("new/")}), "ends in '/'"},
      {joined(quick_run, {"--no-history", "--csv", path("dir")}), "is a directory"},
      {{"compare", base_, candidate, "--json", base_}, "--json " + base_ + " is the same file as A"},
      {{"compare", "--baseline", "last", candidate, "--history", history_, "--json", history_}, "is the same file as the history"},
      {{"collect", fleet_, "--no-history", "-o", fleet_ + "/7-0-vm.json"}, "is the same file as job 7's file"},
      {{"collect", fleet_, "--no-history", "-o", fleet_ + "/7-1-later.json"}, "is named as a file of job 7"},
      {{"collect", fleet_, "--history", history_, "-o", history_}, "is the same file as -o"},
      {{"report", candidate, "--baseline", "last", "--history", history_, "-o", history_}, "is the same file as the history"},
      {{"report", candidate, "-o", path("dir/../c.json")}, "is the same file as the input"},
  };
  fs::remove(record_);
  std::string base_before = read_text(base_), history_before = read_text(history_);
  std::string task_before = read_text(fleet_ + "/7-0-vm.json");
  for (const Case &c : cases) {
    std::string line;
    for (const auto &argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    sorvantel::ProcessResult result = sorvantel(c.arguments);
    EXPECT_EQ(result.exit_status, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
    EXPECT_EQ(read_text(base_), base_before);
    EXPECT_EQ(read_text(history_), history_before);
    EXPECT_EQ(read_text(fleet_ + "/7-0-vm.json"), task_before);
  }
  EXPECT_FALSE(fs::exists(record_));  // no program ran
  EXPECT_FALSE(fs::exists(path("new")));

  // Standard output redirected to a regular file is an output as well.
  std::string printed = path("printed.txt");
  for (const std::string &output : {printed, std::string("/dev/stdout")}) {
    SCOPED_TRACE(output);
    std::ofstream(printed) << "printed before\n";
    Ending ending = run_with_stdout({"compare", base_, candidate, "--json", output}, printed, directory_);
    EXPECT_EQ(ending.status, 2) << ending.stderr_text;
    EXPECT_NE(ending.stderr_text.find("is the same file as standard output"), std::string::npos) << ending.stderr_text;
    EXPECT_EQ(read_text(printed), "printed before\n");
  }
  // And so is standard error (run_with_stdout sends it to stderr.txt): the
  // refusal is written to the file itself, which is still the one it was.
  const std::string messages = path("stderr.txt");
  for (const std::string &output : {messages, std::string("/dev/stderr")}) {
    SCOPED_TRACE(output);
    Ending ending = run_with_stdout({"report", candidate, "-o", output}, printed, directory_);
    EXPECT_EQ(ending.status, 2) << ending.stderr_text;
    EXPECT_EQ(ending.stderr_text,
              "sorvantel: -o " + output + " is the same file as standard error /dev/stderr: an output must be a file of its own\n");
  }
}

// The temporary file is a new file made beside the target, never one that
// was there: a link planted at the name an older runner used (the target's
// name, ".part-" and the pid) is neither followed nor replaced. The result
// has the mode a new file gets, or the one the replaced file had.
TEST_F(OutputFiles, TemporaryFileIsNewAndNeverOneThatWasThere) {
  std::string target = path("atk.json"), victim = path("victim.txt");
  std::ofstream(victim) << "victim\n";
  std::string planted = target + ".part-" + std::to_string(::getpid());
  fs::create_symlink(victim, planted);
  std::ostringstream notes;
  sorvantel::write_output_file(target, "first\n", notes);
  EXPECT_EQ(read_text(victim), "victim\n");
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(read_text(target), "first\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0644));
  fs::permissions(target, fs::perms(0640));
  sorvantel::write_output_file(target, "second\n", notes);
  EXPECT_EQ(read_text(target), "second\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
  // Nothing else is left beside them.
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory_))
    if (entry.path().filename().string().rfind("atk.json", 0) == 0) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{target, planted}));
  EXPECT_EQ(notes.str(), "");
}

// A link that someone else owns (here made another user's by root) is not
// followed, wherever the path meets it: as the output's own name, as a
// directory on the way, or reached through a link of the user's own. Whoever
// can write a shared directory cannot point the command at a file of the
// user running it. The user's own links are followed.
TEST_F(OutputFiles, LinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  const std::string victim = path("real/victim.txt");
  fs::create_directories(path("real"));
  fs::create_directories(path("shared"));
  std::ofstream(victim) << "victim\n";
  auto foreign_link = [](const std::string &text, const std::string &link) {
    fs::create_symlink(text, link);
    ASSERT_EQ(::lchown(link.c_str(), 12345, 12345), 0) << link;
  };
  foreign_link(victim, path("shared/fleet-7.html"));
  foreign_link("../real", path("shared/sub"));
  fs::create_symlink(path("shared/fleet-7.html"), path("mine.html"));
  fs::create_symlink("shared/sub/victim.txt", path("mine.json"));
  const std::string owner = ", owned by another user (uid 12345): not followed";
  struct Case {
    std::string output;
    std::string problem;
  };
  for (const Case &c : std::vector<Case>{
           {path("shared/fleet-7.html"), "is a symbolic link owned by another user (uid 12345): not followed"},
           {path("shared/sub/victim.txt"), "leads through the symbolic link " + path("shared/sub") + owner},
           {path("shared/sub/new.html"), "leads through the symbolic link " + path("shared/sub") + owner},
           {path("mine.html"), "leads through the symbolic link " + path("shared/fleet-7.html") + owner},
           {path("mine.json"), "leads through the symbolic link " + path("shared/sub") + owner},
       }) {
    try {
      sorvantel::check_output_files({}, {{"-o", c.output}});
      ADD_FAILURE() << c.output << ": the link was followed";
    } catch (const std::invalid_argument &error) {
      EXPECT_EQ(std::string(error.what()), "-o " + c.output + ": " + c.problem);
    }
    EXPECT_THROW(sorvantel::write_output_file(c.output, "page\n", std::cerr), std::runtime_error) << c.output;
    EXPECT_EQ(read_text(victim), "victim\n") << c.output;
  }
  EXPECT_FALSE(fs::exists(path("real/new.html")));
  for (const char *link : {"shared/fleet-7.html", "shared/sub", "mine.html", "mine.json"})
    EXPECT_TRUE(fs::is_symlink(path(link))) << link;
  // A directory link of the user's own is followed like the kernel follows it.
  fs::create_symlink("real", path("own"));
  std::ostringstream notes;
  sorvantel::check_output_files({}, {{"-o", path("own/victim.txt")}});
  sorvantel::write_output_file(path("own/victim.txt"), "results\n", notes);
  EXPECT_EQ(read_text(victim), "results\n");
  EXPECT_TRUE(fs::is_symlink(path("own")));
}

// A file whose name is as long as its directory allows is written, although
// the temporary file's usual name (its name and ".part-XXXXXX") would not fit.
TEST_F(OutputFiles, LongestFileNameIsWritten) {
  long longest = ::pathconf(directory_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 12);
  const std::string target = path(std::string((size_t)longest - 5, 'n') + ".json");
  std::ostringstream notes;
  for (const char *text : {"first\n", "second\n"}) {
    sorvantel::write_output_file(target, text, notes);
    EXPECT_EQ(read_text(target), text);
  }
  for (const auto &entry : fs::directory_iterator(directory_))
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
}

// A write that fails (here beyond a file size limit, as on a full disk) says
// why and leaves the previous file whole; missing directories are created
// and named.
TEST_F(OutputFiles, FailedWriteKeepsThePreviousFileAndSaysWhy) {
  std::string target = path("r.json");
  std::ofstream(target) << "previous\n";
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  struct rlimit small = {4096, limit.rlim_max};  // the soft limit only: it can be raised again
  auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    sorvantel::write_output_file(target, std::string(8192, 'x'), std::cerr);
  } catch (const std::runtime_error &error) {
    message = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(message, "cannot write " + target + ": " + std::strerror(EFBIG));
  EXPECT_EQ(read_text(target), "previous\n");
  for (const auto &entry : fs::directory_iterator(directory_))
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();

  std::ostringstream notes;
  sorvantel::write_output_file(path("a/b/r.json"), "new\n", notes);
  EXPECT_EQ(read_text(path("a/b/r.json")), "new\n");
  EXPECT_EQ(notes.str(), "note: created the directory " + path("a") + "\nnote: created the directory " + path("a/b") + "\n");
}

// A disk that fills up in the middle of a run (a 64 KiB tmpfs, nearly full,
// mounted in a mount namespace of the run's own): the failed write is said
// once, not after every round, and the end says what the file holds: the
// repetitions of the last round that could be written, not the run's.
TEST_F(OutputFiles, DiskFullMidRunSaysOnceWhatWasKept) {
  const std::string full = path("full"), copy = path("kept.json"), target = full + "/r.json";
  fs::create_directories(full);
  const std::string run = runner + " --bin " + fake_run_bin +
                          " run scaleprod --no-machine --no-history --repetitions 400 --warmup 0 --output " + target;
  sorvantel::ProcessRequest request;
  request.path = "/usr/bin/unshare";
  // The filler leaves three 4 KiB blocks: the results file and the new copy
  // that replaces it fit until the file passes one block.
  request.argv = {"unshare", "--mount", "sh", "-c",
                  "mount -t tmpfs -o size=64k tmpfs " + full + " || exit 77; yes | head -c 53248 > " + full +
                      "/fill; " + run + "; status=$?; cp " + target + " " + copy + "; exit $status"};
  request.environment["PATH"] = "/usr/bin:/bin";
  request.timeout_seconds = 300;
  sorvantel::ProcessResult result = sorvantel::run_process(request);
  if (result.exit_status == 77) GTEST_SKIP() << "no private tmpfs here: " << result.stderr_text;
  EXPECT_EQ(result.exit_status, 1) << result.stderr_text;
  const std::string failure = "error: cannot write " + target + ": No space left on device";
  EXPECT_EQ(count_of(result.stderr_text, failure), 1u) << result.stderr_text;  // not after every round, nor at the end
  EXPECT_EQ(count_of(result.stderr_text, failure + " (the run goes on)"), 1u) << result.stderr_text;
  size_t kept = nlohmann::json::parse(read_text(copy))["results"][0]["seconds"].size();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 400u);
  EXPECT_NE(result.stderr_text.find("error: " + target + " holds " + std::to_string(kept) +
                                    " of the run's 400 repetitions, as written after an earlier round"),
            std::string::npos)
      << result.stderr_text;
  EXPECT_EQ(result.stdout_text.find("results: " + target), std::string::npos) << result.stdout_text;
}

// Standard output on a private full device: every command says so and exits
// with 1, whatever it printed.
TEST_F(OutputFiles, StandardOutputOnAFullDeviceExitsWithOne) {
  std::string full = path("full");
  ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
  std::string expected = path("expected");
  fs::create_directories(expected);
  const long values = 100;
  std::string dump = fake_dump_text(values);
  std::ofstream(expected + "/scaleprod.txt") << "sha256 " << sorvantel::sha256_hex(dump) << "\nvalues "
                                             << std::count(dump.begin(), dump.end(), ' ') << "\nnewlines "
                                             << std::count(dump.begin(), dump.end(), '\n') << "\n";
  const std::vector<Arguments> commands = {
      {"list"},
      {"history", "--history", history_},
      {"compare", base_, base_},
      {"machine", "--json"},
      {"--expected", expected, "verify", "scaleprod"},
      joined(quick_run, {"--no-history"}),
  };
  std::string null = path("null");
  ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  const std::map<std::string, std::string> environment = {{"SORVANTEL_FAKE_VALUES", std::to_string(values)}};
  for (const Arguments &command : commands) {
    SCOPED_TRACE(command[0] == "--expected" ? "verify" : command[0]);
    // The command succeeds where its output can go (the machine's
    // measurement, seconds long, is not repeated for this).
    if (command[0] != "machine") {
      EXPECT_EQ(run_with_stdout(command, null, directory_, environment).status, 0);
    }
    Ending ending = run_with_stdout(command, full, directory_, environment);
    EXPECT_EQ(ending.status, 1) << ending.stderr_text;
    EXPECT_NE(ending.stderr_text.find("standard output cannot be written: No space left on device"), std::string::npos)
        << ending.stderr_text;
  }
}

// A reader that has gone (| head) ends the output, not the run: the results
// file is whole, and the exit status is the run's own.
TEST_F(OutputFiles, ClosedPipeKeepsTheRunsExitStatus) {
  struct Case {
    const char *name;
    std::map<std::string, std::string> environment;
    int status;
  };
  const std::vector<Case> cases = {{"a good run", {}, 0}, {"a failing program", {{"SORVANTEL_FAKE_BEHAVIOUR", "fail"}}, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string results = path("r.json");
    fs::remove(results);
    Ending ending = run_with_stdout(joined(quick_run, {"--no-history", "--threads", "1,2", "--output", results}), "",
                                    directory_, c.environment);
    EXPECT_EQ(ending.status, c.status) << ending.stderr_text;
    EXPECT_EQ(ending.stderr_text.find("standard output"), std::string::npos) << ending.stderr_text;
    auto document = nlohmann::json::parse(read_text(results));
    EXPECT_EQ(document["interrupted"], false);
    EXPECT_EQ(document["results"].size(), 2u);
  }
}

// Two `make run` in the same second: two results files. A `date` of the
// test's own gives both the same second. The missing results directory is
// created with a note.
TEST_F(OutputFiles, RunsInTheSameSecondGetFilesOfTheirOwn) {
  fs::create_directories(path("bin"));
  std::ofstream(path("bin/date")) << "#!/bin/sh\necho 2026-12-21T162257Z\n";
  fs::permissions(path("bin/date"), fs::perms::owner_all);
  std::vector<std::string> stems;
  for (int run = 0; run < 3; run++) {
    sorvantel::ProcessRequest request;
    request.path = "/bin/sh";
    request.argv = {"sh", std::string(SORVANTEL_SOURCE_DIR) + "/scripts/new-results-file", path("results")};
    request.environment = {{"PATH", path("bin") + ":/usr/bin:/bin"}};
    request.timeout_seconds = 30;
    sorvantel::ProcessResult result = sorvantel::run_process(request);
    ASSERT_EQ(result.exit_status, 0) << result.stderr_text;
    // The directory is created by the first and named, as the runner names those it creates.
    EXPECT_EQ(result.stderr_text, run == 0 ? "note: created the directory " + path("results") + "\n" : "");
    stems.push_back(result.stdout_text.substr(0, result.stdout_text.find('\n')));
  }
  EXPECT_EQ(fs::path(stems[0]).parent_path(), path("results"));
  EXPECT_EQ(fs::path(stems[0]).filename().string().rfind("2026-12-21T162257Z-", 0), 0u) << stems[0];
  EXPECT_EQ(stems[1], stems[0] + "-2");
  EXPECT_EQ(stems[2], stems[0] + "-3");
  for (const std::string &stem : stems) EXPECT_TRUE(fs::is_regular_file(stem + ".json")) << stem;
}

}  // namespace
