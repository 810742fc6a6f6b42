// The results history: runs appended and read back whole, the history
// command's table, the choice of the newest comparable run, and the files
// it refuses (corrupt, foreign, newer schema). Temporary databases only.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "history.h"

namespace {

namespace fs = std::filesystem;
using sorvantel::ProgramResult;
using sorvantel::StoredResultsFile;

ProgramResult result(const std::string &program, int threads, std::vector<double> seconds) {
  ProgramResult entry;
  entry.program = program;
  entry.subsystem = "matrix-products";
  entry.variant = "optimised";
  entry.threads = threads;
  entry.threads_setting = std::to_string(threads);
  entry.work = 2000000000;
  entry.work_unit = "flop";
  entry.bytes = 25000000;
  sorvantel::set_times(entry, std::move(seconds));
  return entry;
}

StoredResultsFile run(const std::string &date, const std::string &commit, std::vector<double> seconds) {
  StoredResultsFile file;
  file.suite_version = "0.1.0";
  file.date = date;
  file.host = "node17";
  file.cpu_model = "cpu";
  file.cores = 15;
  file.memory_bytes = 25e9;
  file.compiler = "g++ 12";
  file.git_commit = commit;
  file.git_dirty = false;
  file.variants = {{"optimised", "-O3"}, {"reference", "-O2"}};
  file.openmp.runtime = "libgomp";
  file.openmp.version = "201511";
  file.openmp.environment = {{"OMP_PROC_BIND", "close"}, {"OMP_PLACES", "cores"}};
  file.settings.repetitions = (int)seconds.size();
  file.settings.warmup = 1;
  file.settings.bind = true;
  file.settings.binding = "runner";
  file.settings.timeout_seconds = 600;
  sorvantel::StoredMachineLimits machine;
  machine.threads = 15;
  machine.measurements = 3;
  machine.peak_gflops_no_fma = {20.0, 300.0, 0.01, 0.02};
  machine.stream_triad_gbs = {22.0, 85.0, 0.0, 0.1};
  machine.instruction_set = "AVX";
  file.machine = machine;
  file.results = {result("scaleprod", 15, seconds), result("chainprod", 15, {})};
  file.results[1].failures.push_back({1, 1, std::nullopt, false, "oops", "exit status 1"});
  sorvantel::compute_derived_figures(file.results, file.machine);
  return file;
}

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("sorvantel-history-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    path_ = (directory_ / "sub" / "history.sqlite").string();  // the directory is created too
  }
  void TearDown() override { fs::remove_all(directory_); }

  // The message of the HistoryError that `action` throws.
  template <typename Action>
  std::string error_of(Action action) {
    try {
      action();
    } catch (const sorvantel::HistoryError &error) {
      return error.what();
    }
    return "(no error)";
  }

  // Runs an SQL statement on the database file directly, as another program would.
  void execute(const std::string &sql) {
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &database), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(database);
  }

  fs::path directory_;
  std::string path_;
};

// Two runs appended to a new file come back field for field, samples and
// failures included, oldest first; the history command shows them newest
// last with the change of the second against the first.
TEST_F(History, AppendedRunsReadBackAndShowTheirChange) {
  StoredResultsFile first = run("2026-12-21T09:00:00Z", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {1.0, 1.01, 0.99, 1.02, 1.0});
  StoredResultsFile second = run("2026-12-21T10:00:00Z", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", {1.3, 1.31, 1.29, 1.32, 1.3});
  EXPECT_EQ(sorvantel::append_to_history(path_, first), 1);
  EXPECT_EQ(sorvantel::append_to_history(path_, second), 2);

  std::vector<StoredResultsFile> runs = sorvantel::read_history(path_);
  ASSERT_EQ(runs.size(), 2u);
  const StoredResultsFile &back = runs[0];
  EXPECT_EQ(back.path, path_ + "#run 1");
  // The JSON of what was appended and of what was read is the same text, so
  // every field of the model made the trip (the path is not part of it).
  EXPECT_EQ(sorvantel::to_json(back).dump(), sorvantel::to_json(first).dump());
  EXPECT_EQ(sorvantel::to_json(runs[1]).dump(), sorvantel::to_json(second).dump());
  EXPECT_EQ(back.results[0].seconds, first.results[0].seconds);
  ASSERT_EQ(back.results[1].failures.size(), 1u);
  EXPECT_EQ(back.results[1].failures[0].reason, "exit status 1");
  EXPECT_EQ(back.machine->peak_gflops_no_fma.all_cores_spread, 0.02);
  EXPECT_FALSE(back.machine->peak_gflops_fma.one_core);  // not measured stays not measured

  std::ostringstream out, diagnostics;
  sorvantel::HistoryOptions options;
  options.history_path = path_;
  options.selection = {"scaleprod"};
  ASSERT_EQ(sorvantel::history_command(options, out, diagnostics), 0) << diagnostics.str();
  std::string text = out.str();
  size_t older = text.find("2026-12-21T09:00:00Z  aaaaaaaaaaaa  node17  1.00");
  size_t newer = text.find("2026-12-21T10:00:00Z  bbbbbbbbbbbb  node17  1.30");
  ASSERT_NE(older, std::string::npos) << text;
  ASSERT_NE(newer, std::string::npos) << text;
  EXPECT_LT(older, newer);
  EXPECT_NE(text.find("1.30    0.012  * 1.30\u00d7 slower"), std::string::npos) << text;
  EXPECT_EQ(text.find("chainprod"), std::string::npos) << text;  // not asked for

  // A selection that matches nothing stored is an error.
  options.selection = {"tripleprod"};
  EXPECT_EQ(sorvantel::history_command(options, out, diagnostics), 1);
}

// --baseline last: the newest run comparable with the candidate, skipping
// newer ones from another host or cut short, and never the candidate itself.
TEST_F(History, NewestComparableRunIsTheBaseline) {
  StoredResultsFile candidate = run("2026-12-21T12:00:00Z", "c", {1.0, 1.0, 1.0, 1.0, 1.0});
  EXPECT_NE(error_of([&] { sorvantel::newest_comparable_run(path_, candidate); }).find("no such file"),
            std::string::npos);

  sorvantel::append_to_history(path_, run("2026-12-21T08:00:00Z", "old", {1, 1, 1, 1, 1}));
  sorvantel::append_to_history(path_, run("2026-12-21T09:00:00Z", "good", {1, 1, 1, 1, 1}));
  StoredResultsFile elsewhere = run("2026-12-21T10:00:00Z", "elsewhere", {1, 1, 1, 1, 1});
  elsewhere.host = "node18";
  sorvantel::append_to_history(path_, elsewhere);
  StoredResultsFile cut_short = run("2026-12-21T11:00:00Z", "cut", {1, 1, 1, 1, 1});
  cut_short.interrupted = true;
  sorvantel::append_to_history(path_, cut_short);
  sorvantel::append_to_history(path_, candidate);  // as a run appends itself before a compare

  StoredResultsFile baseline = sorvantel::newest_comparable_run(path_, candidate);
  EXPECT_EQ(baseline.git_commit, "good");
  EXPECT_EQ(baseline.path, path_ + "#run 2");
  EXPECT_EQ(sorvantel::load_baseline("last", path_, candidate).git_commit, "good");

  StoredResultsFile stranger = candidate;
  stranger.compiler = "clang 16";
  stranger.date = "2026-12-21T13:00:00Z";
  std::string message = error_of([&] { sorvantel::newest_comparable_run(path_, stranger); });
  EXPECT_NE(message.find("no run comparable with"), std::string::npos) << message;
  EXPECT_NE(message.find("among 5 stored"), std::string::npos) << message;
  EXPECT_NE(message.find("differs in compiler (g++ 12 against clang 16)"), std::string::npos) << message;
}

// Files the history must not write into: each is a clear error naming it,
// and none is altered.
TEST_F(History, CorruptForeignAndNewerFilesAreRefused) {
  StoredResultsFile one = run("2026-12-21T09:00:00Z", "a", {1, 1, 1});
  fs::create_directories(fs::path(path_).parent_path());
  struct Case {
    const char *name;
    std::function<void()> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not a database", [&] { std::ofstream(path_) << std::string(4096, 'x'); }, "file is not a database"},
      {"another program's database", [&] { execute("CREATE TABLE notes (text TEXT)"); }, "not a Sorvantel history"},
      {"a newer schema",
       [&] {
         sorvantel::append_to_history(path_, one);
         execute("PRAGMA user_version = 2");
       },
       "schema version 2 is newer than this runner's (1)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    c.make();
    auto size = fs::file_size(path_);
    std::string appending = error_of([&] { sorvantel::append_to_history(path_, one); });
    EXPECT_NE(appending.find("history " + path_ + ": "), std::string::npos) << appending;
    EXPECT_NE(appending.find(c.message), std::string::npos) << appending;
    std::string reading = error_of([&] { sorvantel::read_history(path_); });
    EXPECT_NE(reading.find(c.message), std::string::npos) << reading;
    EXPECT_EQ(fs::file_size(path_), size);
  }
}

// A history another connection holds longer than the busy timeout: a clear
// error naming the file, and the run is not half appended.
TEST_F(History, LockedBeyondTheTimeoutIsAClearError) {
  StoredResultsFile one = run("2026-12-21T09:00:00Z", "a", {1, 1, 1});
  sorvantel::append_to_history(path_, one);
  sqlite3 *holder = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
  sqlite3_stmt *begin = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(holder, "BEGIN EXCLUSIVE", -1, &begin, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(begin), SQLITE_DONE);
  sqlite3_finalize(begin);
  std::string message = error_of([&] { sorvantel::append_to_history(path_, one, 200); });
  sqlite3_close(holder);  // ends the transaction
  EXPECT_NE(message.find("history " + path_ + ": database is locked (another process held it for more than 0.2 s)"),
            std::string::npos)
      << message;
  EXPECT_EQ(sorvantel::read_history(path_).size(), 1u);
  EXPECT_EQ(sorvantel::append_to_history(path_, one), 2);  // free again
}

// Processes appending at the same time wait for each other: every run lands.
TEST_F(History, ConcurrentAppendsAllLand) {
  constexpr int processes = 3, runs_each = 15;
  std::vector<pid_t> children;
  for (int process = 0; process < processes; process++) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      for (int index = 0; index < runs_each; index++) {
        try {
          sorvantel::append_to_history(
              path_, run("2026-12-21T09:00:" + std::to_string(10 + index) + "Z", "p" + std::to_string(process), {1.0}));
        } catch (const std::exception &error) {
          std::fprintf(stderr, "%s\n", error.what());
          status = 1;
        }
      }
      _exit(status);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<StoredResultsFile> runs = sorvantel::read_history(path_);
  EXPECT_EQ(runs.size(), (size_t)(processes * runs_each));
  for (const StoredResultsFile &stored : runs) {
    ASSERT_EQ(stored.results.size(), 2u);
    EXPECT_EQ(stored.results[0].seconds, std::vector<double>{1.0});
  }
}

}  // namespace
