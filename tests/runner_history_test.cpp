// The results history: runs appended and read back whole, the history
// command's table, the choice of the newest comparable run, and the files
// it refuses (corrupt, foreign, newer schema). Temporary databases only.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "commands.h"
#include "history.h"

extern char **environ;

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
  sorvantel::MachineLimits machine;
  machine.threads = 15;
  machine.measurements = 3;
  machine.peak_gflops_no_fma = {20.0, 300.0, 0.01, 0.02};
  machine.stream_triad_gbs = {22.0, 85.0, 0.0, 0.1};
  machine.instruction_set = "AVX";
  file.machine = machine;
  file.results = {result("scaleprod", 15, seconds), result("chainprod", 15, {})};
  file.results[1].failures.push_back({1, 1, std::nullopt, false, "oops", "exit status 1", std::nullopt});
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

  // An SQL script run on the database file, as another program would.
  void execute_script(const std::string &script_path) {
    std::ifstream script(script_path);
    std::stringstream text;
    text << script.rdbuf();
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &database), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(database, text.str().c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(database);
  }

  // One value read from the database file.
  std::string query(const std::string &sql) {
    sqlite3 *database = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
    std::string value = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)
                            ? (const char *)sqlite3_column_text(statement, 0)
                            : "(none)";
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return value;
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
  EXPECT_EQ(sorvantel::Json(back).dump(), sorvantel::Json(first).dump());
  EXPECT_EQ(sorvantel::Json(runs[1]).dump(), sorvantel::Json(second).dump());
  EXPECT_EQ(back.results[0].seconds, first.results[0].seconds);
  ASSERT_EQ(back.results[1].failures.size(), 1u);
  EXPECT_EQ(back.results[1].failures[0].reason, "exit status 1");
  EXPECT_EQ(back.machine->peak_gflops_no_fma.all_cores_spread, 0.02);
  EXPECT_FALSE(back.machine->peak_gflops_fma.one_core);  // not measured stays not measured
  // The index columns say what the stored document says.
  const std::pair<const char *, std::string> columns[] = {
      {"SELECT date || ' ' || host || ' ' || git_commit || ' ' || git_dirty || ' ' || cores FROM runs WHERE id = 2",
       "2026-12-21T10:00:00Z node17 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb 0 15"},
      {"SELECT memory_bytes || ' ' || compiler || ' ' || openmp_runtime || ' ' || openmp_version FROM runs WHERE id = 1",
       "25000000000.0 g++ 12 libgomp 201511"},
      {"SELECT variant_flags || ' ' || openmp_environment FROM runs WHERE id = 1",
       R"({"optimised":{"flags":"-O3"},"reference":{"flags":"-O2"}} {"OMP_PROC_BIND":"close","OMP_PLACES":"cores"})"},
      {"SELECT binding || ' ' || repetitions || ' ' || interrupted || ' ' || typeof(median) FROM runs, results"
       " WHERE runs.id = 1 AND run_id = 1 AND position = 1",
       "runner 5 0 null"},
      {"SELECT group_concat(position || ' ' || program || ' ' || subsystem || ' ' || variant || ' ' || threads, '; ')"
       " FROM results WHERE run_id = 2",
       "0 scaleprod matrix-products optimised 15; 1 chainprod matrix-products optimised 15"},
      {"SELECT median FROM results WHERE run_id = 2 AND position = 0", "1.3"},
  };
  for (const auto &[sql, expected] : columns) EXPECT_EQ(query(sql), expected) << sql;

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
         execute("PRAGMA user_version = 3");
       },
       "schema version 3 is newer than this runner's (2)"},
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

// Several processes adding the same two runs at once (four collects of one
// directory) store each once: whether a run is there is decided inside the
// writing transaction. Also through a schema-1 file, migrated by the first.
TEST_F(History, RunsAddedOnceByConcurrentProcessesAreStoredOnce) {
  const std::vector<StoredResultsFile> runs = {run("2026-12-21T09:00:00Z", "a", {1, 1, 1}),
                                               run("2026-12-21T09:05:00Z", "a", {2, 2, 2})};
  for (bool schema_one : {false, true}) {
    SCOPED_TRACE(schema_one ? "schema 1" : "new file");
    fs::remove_all(directory_);
    fs::create_directories(fs::path(path_).parent_path());
    if (schema_one) execute_script((fs::path(__FILE__).parent_path() / "fixtures" / "history-schema-1.sql").string());
    const int before = schema_one ? (int)sorvantel::read_history(path_).size() : 0;
    constexpr int processes = 4;
    std::vector<pid_t> children;
    for (int process = 0; process < processes; process++) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        int added = 0;
        for (const StoredResultsFile &each : runs) {
          bool present = false;
          try {
            if (sorvantel::add_to_history_once(path_, each, present)) added++;
          } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            _exit(100);
          }
        }
        _exit(added);
      }
      children.push_back(child);
    }
    int added = 0;
    for (pid_t child : children) {
      int status = -1;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 2) << status;
      added += WEXITSTATUS(status);
    }
    EXPECT_EQ(added, 2);
    EXPECT_EQ((int)sorvantel::read_history(path_).size(), before + 2);
    bool present = false;
    EXPECT_FALSE(sorvantel::add_to_history_once(path_, runs[0], present));
    EXPECT_TRUE(present);
  }
}

// One stored run whose document cannot be read (bad JSON, or a machine
// limit this runner refuses) is skipped with a warning naming it; the other
// runs stay usable by every reader.
TEST_F(History, AnUnreadableStoredRunIsSkippedWithAWarning) {
  for (const char *commit : {"a", "b", "c", "d"})
    sorvantel::append_to_history(path_, run("2026-12-21T09:0" + std::to_string(commit[0] - 'a') + ":00Z", commit,
                                            {1, 1, 1, 1}));
  execute("UPDATE runs SET document = '{\"schema\": \"sorvantel-results/1\", \"results\": [' WHERE id = 2");
  execute("UPDATE runs SET document = json_set(document, '$.machine.peak_gflops_no_fma.all_cores', 0) WHERE id = 4");
  std::ostringstream warnings;
  std::vector<StoredResultsFile> runs = sorvantel::read_history(path_, warnings);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].git_commit, "a");
  EXPECT_EQ(runs[1].git_commit, "c");
  EXPECT_NE(warnings.str().find("warning: history " + path_ + "#run 2: not valid JSON"), std::string::npos)
      << warnings.str();
  EXPECT_NE(warnings.str().find("history " + path_ + "#run 4: machine.peak_gflops_no_fma.all_cores is 0"),
            std::string::npos)
      << warnings.str();
  EXPECT_NE(warnings.str().find("; that run is skipped"), std::string::npos) << warnings.str();
  std::ostringstream skipped;
  EXPECT_EQ(sorvantel::newest_comparable_run(path_, run("2026-12-21T10:00:00Z", "e", {1, 1, 1, 1}), skipped).git_commit,
            "c");
  EXPECT_NE(skipped.str().find("#run 4"), std::string::npos) << skipped.str();
  sorvantel::HistoryOptions options;
  options.history_path = path_;
  std::ostringstream table, diagnostics;
  EXPECT_EQ(sorvantel::history_command(options, table, diagnostics), 0) << diagnostics.str();
  EXPECT_NE(diagnostics.str().find("#run 2: not valid JSON"), std::string::npos) << diagnostics.str();
  EXPECT_NE(table.str().find("2026-12-21T09:02:00Z"), std::string::npos) << table.str();
  EXPECT_EQ(table.str().find("2026-12-21T09:01:00Z"), std::string::npos) << table.str();
}

// Before a run, a history that cannot take it is said at once, and nothing
// in it (nor beside it) changes: a FIFO or a device (SQLite would put a
// journal beside it), a file that is no database, another program's
// database, a newer schema; a missing or empty file is fine.
TEST_F(History, CheckedBeforeARun) {
  fs::create_directories(fs::path(path_).parent_path());
  EXPECT_NO_THROW(sorvantel::check_history(path_));  // missing
  std::ofstream{path_};
  EXPECT_NO_THROW(sorvantel::check_history(path_));  // empty
  fs::remove(path_);
  sorvantel::append_to_history(path_, run("2026-12-21T09:00:00Z", "a", {1, 1, 1}));
  EXPECT_NO_THROW(sorvantel::check_history(path_));
  fs::remove(path_);
  struct Case {
    const char *name;
    std::function<bool()> make;  // false: cannot be made here
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { return ::mkfifo(path_.c_str(), 0600) == 0; },
       "is a FIFO, not a regular file (a history is an SQLite database file)"},
      {"a device", [&] { return ::mknod(path_.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
       "is a character device, not a regular file"},
      {"not a database", [&] { return (bool)(std::ofstream(path_) << std::string(4096, 'x')); }, "file is not a database"},
      {"another program's", [&] { execute("CREATE TABLE notes (text TEXT)"); return true; }, "not a Sorvantel history"},
      {"newer", [&] { execute("PRAGMA user_version = 3"); return true; }, "schema version 3 is newer than this runner's"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    if (!c.make()) continue;
    std::string message = error_of([&] { sorvantel::check_history(path_); });
    EXPECT_NE(message.find("history " + path_ + ": " + c.message), std::string::npos) << message;
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()), fs::directory_iterator()), 1);
  }
}

}  // namespace

namespace {

// A history written by the runner before it stored results files (schema 1,
// a table per part of a run) is migrated the first time it is opened, in
// place: the runs read back as they were stored, keep their numbers, and
// the file takes new runs in the new schema.
TEST_F(History, SchemaOneFileIsMigratedOnceInPlace) {
  fs::create_directories(fs::path(path_).parent_path());
  execute_script(std::string(SORVANTEL_SOURCE_DIR) + "/tests/fixtures/history-schema-1.sql");
  ASSERT_EQ(query("PRAGMA user_version"), "1");

  std::vector<StoredResultsFile> runs = sorvantel::read_history(path_);
  EXPECT_EQ(query("PRAGMA user_version"), "2");
  EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name IN ('samples', 'failures', 'variant_flags')"), "0");
  ASSERT_EQ(runs.size(), 2u);
  const StoredResultsFile &first = runs[0], &second = runs[1];
  EXPECT_EQ(first.path, path_ + "#run 1");
  EXPECT_EQ(first.git_commit, "4349ae47c1d49b2a6d9873ec56af3e572a731743");
  EXPECT_EQ(first.git_dirty, false);
  EXPECT_EQ(first.cores, 15);
  EXPECT_EQ(first.memory_bytes, 25272975360.0);
  EXPECT_EQ(first.variants, (sorvantel::VariantFlags{{"optimised", "-fopenmp -ffp-contract=off -O3 -march=native"},
                                                     {"reference", "-fopenmp -ffp-contract=off -O2 -DSORVANTEL_REFERENCE"}}));
  EXPECT_EQ(first.openmp.environment, (sorvantel::NamedTexts{{"OMP_PLACES", "cores"}, {"OMP_PROC_BIND", "close"}}));
  EXPECT_EQ(first.openmp.version, "201511");
  EXPECT_EQ(first.settings.repetitions, 5);
  EXPECT_EQ(first.settings.bind, true);
  EXPECT_EQ(first.settings.binding, "runner");
  EXPECT_EQ(first.settings.timeout_seconds, 600.0);
  EXPECT_FALSE(first.interrupted);
  ASSERT_TRUE(first.machine);
  EXPECT_EQ(first.machine->measurements, 3);
  EXPECT_EQ(first.machine->instruction_set, "AVX");
  EXPECT_EQ(first.machine->peak_gflops_fma.one_core, 46.7);
  EXPECT_EQ(first.machine->stream_triad_gbs.all_cores_spread, 0.11);
  ASSERT_EQ(first.results.size(), 2u);
  EXPECT_EQ(first.results[0].seconds, (std::vector<double>{0.022419, 0.022417, 0.025878, 0.024211, 0.042244}));
  EXPECT_EQ(first.results[0].median, 0.024211);
  EXPECT_EQ(first.results[0].work, 2147483648u);
  EXPECT_EQ(first.results[0].bound, "compute");
  ASSERT_EQ(first.results[1].failures.size(), 1u);
  EXPECT_EQ(first.results[1].failures[0].stderr_text, "oops\n");
  EXPECT_EQ(first.results[1].failures[0].exit_status, 1);
  EXPECT_FALSE(first.results[1].failures[0].signal);
  EXPECT_EQ(second.path, path_ + "#run 2");
  EXPECT_TRUE(second.interrupted);
  EXPECT_EQ(second.interrupted_by, "SIGINT");
  EXPECT_EQ(second.git_dirty, true);
  EXPECT_FALSE(second.machine);
  EXPECT_EQ(second.results[0].seconds, (std::vector<double>{0.030125, 0.0301, 0.0299}));

  // Once: the migrated file reads the same again, and takes a third run.
  std::vector<StoredResultsFile> again = sorvantel::read_history(path_);
  ASSERT_EQ(again.size(), 2u);
  for (size_t index = 0; index < runs.size(); index++)
    EXPECT_EQ(sorvantel::Json(again[index]), sorvantel::Json(runs[index]));
  EXPECT_EQ(sorvantel::append_to_history(path_, run("2026-12-21T11:00:00Z", "c", {0.03, 0.03, 0.03})), 3);
  EXPECT_EQ(query("SELECT appended FROM runs WHERE id = 1"), "2026-12-21T09:01:00Z");
}

// A schema-1 file whose rows do not make a results file (a negative time) is
// refused naming the run, and left as it was: the migration is one
// transaction.
TEST_F(History, FailedMigrationLeavesTheFileAsItWas) {
  fs::create_directories(fs::path(path_).parent_path());
  execute_script(std::string(SORVANTEL_SOURCE_DIR) + "/tests/fixtures/history-schema-1.sql");
  execute("UPDATE samples SET seconds = -1 WHERE result_id = 3 AND position = 0");
  std::string message = error_of([&] { sorvantel::read_history(path_); });
  EXPECT_NE(message.find("history " + path_ + "#run 2: results[0].seconds[0] is negative (-1)"), std::string::npos)
      << message;
  EXPECT_EQ(query("PRAGMA user_version"), "1");
  EXPECT_EQ(query("SELECT count(*) FROM samples"), "8");
}

// An empty file (zero bytes: an empty SQLite database) is a history with no
// run: it reads as none and takes the first run like a new file. A run that
// holds no result (interrupted before any) is not stored.
TEST_F(History, EmptyFileAndEmptyRun) {
  StoredResultsFile empty_run = run("2026-12-21T09:00:00Z", "a", {1.0});
  empty_run.results.clear();
  EXPECT_FALSE(sorvantel::append_to_history(path_, empty_run));
  EXPECT_FALSE(fs::exists(path_));

  fs::create_directories(fs::path(path_).parent_path());
  std::ofstream(path_).close();
  EXPECT_TRUE(sorvantel::read_history(path_).empty());
  std::ostringstream out, diagnostics;
  sorvantel::HistoryOptions options;
  options.history_path = path_;
  EXPECT_EQ(sorvantel::history_command(options, out, diagnostics), 1);
  EXPECT_EQ(out.str(), "history " + path_ + ": 0 runs stored\n");
  EXPECT_NE(diagnostics.str().find("no stored result matches"), std::string::npos) << diagnostics.str();
  EXPECT_EQ(sorvantel::append_to_history(path_, run("2026-12-21T09:00:00Z", "a", {1.0})), 1);
  EXPECT_FALSE(sorvantel::append_to_history(path_, empty_run));
  EXPECT_EQ(sorvantel::read_history(path_).size(), 1u);
}

// Ctrl-C (SIGINT) while the run waits for a history another process holds:
// the run ends like any other interruption, its results file kept and
// marked interrupted, exit status 128 + SIGINT, and nothing appended.
TEST_F(History, InterruptionWhileWaitingForTheHistoryEndsTheRun) {
  sorvantel::append_to_history(path_, run("2026-12-21T09:00:00Z", "a", {1.0}));
  sqlite3 *holder = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  std::string results = (directory_ / "results.json").string(), output = (directory_ / "stdout.txt").string(),
              errors = (directory_ / "stderr.txt").string();
  std::vector<std::string> arguments = {SORVANTEL_RUNNER, "--bin", SORVANTEL_FAKE_RUN_BIN, "run", "scaleprod",
                                        "--no-machine", "--repetitions", "1", "--warmup", "0", "--threads", "1",
                                        "--output", results, "--history", path_};
  std::vector<char *> argv;
  for (auto &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t runner_pid = -1;
  ASSERT_EQ(posix_spawn(&runner_pid, SORVANTEL_RUNNER, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  auto text_of = [](const std::string &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
  // The results file is written after the one program, moments before the
  // history is appended to; a signal then, before or during the wait for
  // the lock, ends the run the same way.
  for (int attempt = 0; attempt < 3000 && !fs::exists(results); attempt++) usleep(10000);
  ASSERT_TRUE(fs::exists(results)) << text_of(errors);
  usleep(200000);
  ASSERT_EQ(::kill(runner_pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(runner_pid, &status, 0), runner_pid);
  sqlite3_close(holder);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << text_of(errors);
  EXPECT_NE(text_of(errors).find("history " + path_ + ": interrupted by SIGINT while waiting for another process"),
            std::string::npos)
      << text_of(errors);
  StoredResultsFile kept = sorvantel::read_results_file(results);
  EXPECT_TRUE(kept.interrupted);
  EXPECT_EQ(kept.interrupted_by, "SIGINT");
  ASSERT_EQ(kept.results.size(), 1u);
  EXPECT_EQ(kept.results[0].seconds.size(), 1u);
  EXPECT_EQ(sorvantel::read_history(path_).size(), 1u);
}

}  // namespace
