/*
 * Keeps benchmark runs in an SQLite file, finds the newest stored run that a candidate can be
 * compared with, and prints how each measurement changed over time. Writing happens in one
 * transaction: the run's row first, then the rows that carry its id. Reading loads the tables one
 * after another and joins them in memory through maps from row id to vector index. The baseline
 * search and the history listing both work on that list, ordered by date. SQLite errors found
 * while opening, preparing, binding or stepping are thrown as HistoryError with the file's path.
 */
#include "history.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "compare.h"
#include "system_info.h"
#include "text_format.h"
#include "text_table.h"

namespace sorvantel {

namespace {

// The tables of schema version 1. A run owns its variants' flags, its
// OpenMP environment, its machine limits and its results; a result owns its
// samples (the seconds of every repetition that succeeded, in order) and its
// failures.
const char *const schema_statements[] = {
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " appended TEXT NOT NULL,"
    " suite_version TEXT NOT NULL,"
    " git_commit TEXT,"
    " git_dirty INTEGER,"
    " date TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " cpu_model TEXT NOT NULL,"
    " cores INTEGER,"
    " memory_bytes REAL,"
    " compiler TEXT NOT NULL,"
    " openmp_runtime TEXT NOT NULL,"
    " openmp_version TEXT NOT NULL,"
    " repetitions INTEGER,"
    " warmup INTEGER,"
    " bind INTEGER,"
    " binding TEXT,"
    " timeout_seconds REAL,"
    " interrupted INTEGER NOT NULL,"
    " interrupted_by TEXT)",
    "CREATE TABLE variant_flags ("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " position INTEGER NOT NULL,"
    " variant TEXT NOT NULL,"
    " flags TEXT NOT NULL,"
    " PRIMARY KEY (run_id, position))",
    "CREATE TABLE openmp_environment ("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " position INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " value TEXT NOT NULL,"
    " PRIMARY KEY (run_id, position))",
    "CREATE TABLE machine_limits ("
    " run_id INTEGER PRIMARY KEY REFERENCES runs(id),"
    " threads INTEGER,"
    " measurements INTEGER,"
    " instruction_set TEXT NOT NULL)",
    "CREATE TABLE machine_figures ("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " limit_name TEXT NOT NULL,"
    " one_core REAL,"
    " all_cores REAL,"
    " one_core_spread REAL,"
    " all_cores_spread REAL,"
    " PRIMARY KEY (run_id, limit_name))",
    "CREATE TABLE results ("
    " id INTEGER PRIMARY KEY,"
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " position INTEGER NOT NULL,"
    " program TEXT NOT NULL,"
    " subsystem TEXT NOT NULL,"
    " variant TEXT NOT NULL,"
    " threads INTEGER NOT NULL,"
    " threads_setting TEXT NOT NULL,"
    " median REAL,"
    " min REAL,"
    " max REAL,"
    " spread REAL,"
    " work INTEGER,"
    " work_unit TEXT NOT NULL,"
    " bytes INTEGER,"
    " rate REAL,"
    " bound TEXT NOT NULL,"
    " fraction_of_limit REAL,"
    " speedup_over_reference REAL,"
    " speedup_over_one_thread REAL,"
    " below_clock_resolution INTEGER NOT NULL)",
    "CREATE INDEX results_by_run ON results(run_id, position)",
    "CREATE INDEX results_by_key ON results(program, variant, threads)",
    "CREATE TABLE samples ("
    " result_id INTEGER NOT NULL REFERENCES results(id),"
    " position INTEGER NOT NULL,"
    " seconds REAL NOT NULL,"
    " PRIMARY KEY (result_id, position))",
    "CREATE TABLE failures ("
    " result_id INTEGER NOT NULL REFERENCES results(id),"
    " position INTEGER NOT NULL,"
    " repetition INTEGER,"
    " exit_status INTEGER,"
    " signal INTEGER,"
    " timed_out INTEGER NOT NULL,"
    " stderr TEXT NOT NULL,"
    " reason TEXT NOT NULL,"
    " PRIMARY KEY (result_id, position))",
};

// These names are stored in machine_figures.limit_name and also select the member in
// machine_figure, so the two lists must agree. Changing a name here would leave rows already
// written under the old one.
const char *const machine_figure_names[] = {"peak_gflops_no_fma", "peak_gflops_fma", "stream_copy_gbs",
                                            "stream_triad_gbs"};

// Returns a reference so that one mapping serves both directions: insert_machine reads through it
// and read_runs assigns through it. A name that matches none of the three tests lands on
// stream_triad_gbs, so a new figure needs its own test here before it is stored.
StoredMachineLimit &machine_figure(StoredMachineLimits &limits, const std::string &name) {
  if (name == "peak_gflops_no_fma") return limits.peak_gflops_no_fma;
  if (name == "peak_gflops_fma") return limits.peak_gflops_fma;
  if (name == "stream_copy_gbs") return limits.stream_copy_gbs;
  return limits.stream_triad_gbs;
}

// Statement and Database use each other: a statement holds its database to report errors, and
// Database::execute creates statements. The Statement members that call into Database are
// therefore defined after both classes.
class Database;

// One prepared statement; values are bound by position (1-based) and
// columns read by index (0-based), absent values as NULL.
class Statement {
 public:
  Statement(Database &database, const char *sql);
  ~Statement() { sqlite3_finalize(statement_); }
  // A copy would finalize the same sqlite3_stmt a second time.
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  Statement &bind(int index, const std::string &text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy at once, which the const char * overload
    // needs: its temporary string is gone before the statement is stepped. The length is passed
    // explicitly, so text with a zero byte in it is kept whole. An empty string is stored as empty
    // text and not as NULL, which the NOT NULL columns rely on.
    check(sqlite3_bind_text(statement_, index, text.data(), (int)text.size(), SQLITE_TRANSIENT));
    return *this;
  }
  // Without this overload a string literal would pick bind(int, bool), because the built-in
  // conversion from pointer to bool is preferred over constructing a std::string, and the column
  // would receive 1.
  Statement &bind(int index, const char *text) { return bind(index, std::string(text)); }
  Statement &bind(int index, double value) {
    check(sqlite3_bind_double(statement_, index, value));
    return *this;
  }
  Statement &bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
  }
  Statement &bind(int index, int value) { return bind(index, (std::int64_t)value); }
  Statement &bind(int index, bool value) { return bind(index, (std::int64_t)(value ? 1 : 0)); }
  // SQLite integers are signed, so the 64 bits are stored as they are and optional_count casts
  // them back. A count of 2^64 - 1 is stored as -1 and read as 2^64 - 1 again; SQL that sorts or
  // sums such a column would see the negative number.
  Statement &bind(int index, std::uint64_t value) { return bind(index, (std::int64_t)value); }
  template <typename T>
  Statement &bind(int index, const std::optional<T> &value) {
    // A present value goes on to the overload for its own type; an absent one becomes NULL, so
    // that "not measured" stays distinct from 0.
    if (value) return bind(index, *value);
    check(sqlite3_bind_null(statement_, index));
    return *this;
  }

  // True while there is a row to read.
  bool step();
  void run() {
    // Steps to the end and drops whatever rows come back. To run the same statement again, call
    // reset first.
    while (step()) {
    }
  }
  void reset() {
    // SQLite refuses to bind to a statement that has been stepped and not reset. Resetting alone
    // keeps the old values, so they are cleared as well: a parameter the next row does not bind is
    // then NULL and not the previous row's value.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }

  // SQLite's type answer is meaningful only before a column's value has been converted, so the
  // optional readers ask this first and fetch the value afterwards.
  bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string text(int column) const {
    const unsigned char *value = sqlite3_column_text(statement_, column);
    // The text is fetched before its size, because sqlite3_column_text may convert the value and
    // the byte count must be that of the converted text. The string is copied out here, since
    // SQLite's buffer does not outlive the next step. NULL reads as an empty string; use
    // optional_text where the difference matters.
    return value ? std::string((const char *)value, (size_t)sqlite3_column_bytes(statement_, column)) : std::string();
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double real(int column) const { return sqlite3_column_double(statement_, column); }
  std::optional<std::string> optional_text(int column) const {
    return is_null(column) ? std::nullopt : std::optional<std::string>(text(column));
  }
  std::optional<double> optional_real(int column) const {
    return is_null(column) ? std::nullopt : std::optional<double>(real(column));
  }
  // Keeps NULL apart from zero: an exit status of 0 and an absent exit status are different
  // outcomes.
  std::optional<int> optional_int(int column) const {
    return is_null(column) ? std::nullopt : std::optional<int>((int)integer(column));
  }
  std::optional<std::int64_t> optional_integer(int column) const {
    return is_null(column) ? std::nullopt : std::optional<std::int64_t>(integer(column));
  }
  std::optional<std::uint64_t> optional_count(int column) const {
    return is_null(column) ? std::nullopt : std::optional<std::uint64_t>((std::uint64_t)integer(column));
  }
  std::optional<bool> optional_bool(int column) const {
    return is_null(column) ? std::nullopt : std::optional<bool>(integer(column) != 0);
  }

 private:
  void check(int status);
  Database &database_;
  sqlite3_stmt *statement_ = nullptr;
};

class Database {
 public:
  Database(const std::string &path, bool writable, int busy_timeout_milliseconds = history_busy_timeout_milliseconds)
      : path_(path), busy_timeout_milliseconds_(busy_timeout_milliseconds) {
    // SQLite would report a missing file in read-only mode too, but with a general message;
    // testing first lets the error say that nothing has been appended yet. When writable, a
    // missing file is created instead.
    if (!writable && !std::filesystem::exists(path))
      throw HistoryError("history " + path + ": no such file (no run has been appended to it yet)");
    if (writable) {
      std::filesystem::path parent = std::filesystem::path(path).parent_path();
      std::error_code error;
      // A failure here is not reported on its own: if the directory is still missing, the open
      // below fails and names the file.
      if (!parent.empty()) std::filesystem::create_directories(parent, error);
    }
    int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    int status = sqlite3_open_v2(path.c_str(), &database_, flags, nullptr);
    if (status != SQLITE_OK) {
      // SQLite usually hands out a handle even when opening fails, and the message has to be read
      // from it before it is closed. Without a handle the text comes from the status code. The
      // close is done here because the destructor does not run for an object whose constructor
      // throws.
      std::string message = database_ ? sqlite3_errmsg(database_) : sqlite3_errstr(status);
      sqlite3_close(database_);
      database_ = nullptr;
      throw HistoryError("history " + path + ": cannot be opened: " + message);
    }
    sqlite3_extended_result_codes(database_, 1);
    // From here on a statement that meets another process's lock retries for this long before it
    // gives up with SQLITE_BUSY.
    sqlite3_busy_timeout(database_, busy_timeout_milliseconds_);
  }
  ~Database() { sqlite3_close(database_); }
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  [[noreturn]] void fail(int status) const {
    // Read before anything else touches the connection, because the next SQLite call on it may
    // replace the message.
    std::string message = sqlite3_errmsg(database_);
    // Extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
    // 517 & 0xff is 5, SQLITE_BUSY. Comparing the unmasked status would miss such variants and
    // leave out the hint.
    int primary = status & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
      message += " (another process held it for more than " + format_significant(busy_timeout_milliseconds_ / 1000.0, 3) +
                 " s)";
    else if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
      message += " (the file is damaged or not a Sorvantel history; move it aside to start a new one)";
    throw HistoryError("history " + path_ + ": " + message);
  }

  // Runs one statement that returns nothing.
  void execute(const char *sql) {
    // SQLite prepares just the first statement of a text, so one call runs one statement; this is
    // why the schema is a list of separate strings.
    Statement statement(*this, sql);
    statement.run();
  }

  // Checks the schema version; on a new, empty file (when writable) creates
  // the tables. Must run inside a transaction when writing.
  void prepare_schema(bool writable) {
    Statement version(*this, "PRAGMA user_version");
    // SQLite reports user_version 0 for a file that has not set it, so 0 covers both a new file
    // and a database of some other program.
    int stored = version.step() ? (int)version.integer(0) : 0;
    if (stored > history_schema_version)
      throw HistoryError("history " + path_ + ": schema version " + std::to_string(stored) +
                         " is newer than this runner's (" + std::to_string(history_schema_version) +
                         "); use a newer sorvantel, or another --history file");
    if (stored == history_schema_version) return;
    Statement tables(*this, "SELECT count(*) FROM sqlite_master");
    tables.step();
    // Version 0 with an empty sqlite_master is a new file and passes. Version 0 with 3 entries
    // already there belongs to something else, and creating tables in it is refused.
    if (stored != 0 || tables.integer(0) != 0)
      throw HistoryError("history " + path_ + ": not a Sorvantel history (schema version " + std::to_string(stored) +
                         ", tables of another application)");
    if (!writable) return;
    for (const char *sql : schema_statements) execute(sql);
    execute("PRAGMA user_version = 1");
    static_assert(history_schema_version == 1, "the statement above sets the version");
  }

  // The id columns declared INTEGER PRIMARY KEY are the rowid itself, so this is the id of the row
  // just inserted. It changes with the next insert into whichever table, so read it before
  // inserting dependent rows.
  std::int64_t last_row() const { return sqlite3_last_insert_rowid(database_); }
  sqlite3 *handle() const { return database_; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  int busy_timeout_milliseconds_;
  sqlite3 *database_ = nullptr;
};

Statement::Statement(Database &database, const char *sql) : database_(database) {
  // The -1 tells SQLite to read up to the terminating zero. On an error SQLite leaves statement_
  // null, so nothing needs finalizing when fail throws out of this constructor.
  int status = sqlite3_prepare_v2(database.handle(), sql, -1, &statement_, nullptr);
  if (status != SQLITE_OK) database.fail(status);
}

void Statement::check(int status) {
  if (status != SQLITE_OK) database_.fail(status);
}

bool Statement::step() {
  // A row and the end of the rows are the two normal answers. Other codes, such as a lock that
  // outlasted the timeout or a violated NOT NULL, are thrown; fail does not return, so no value
  // follows it.
  int status = sqlite3_step(statement_);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  database_.fail(status);
}

// Rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start. Waiting for another writer happens here, before
  // rows have been inserted, and two processes that open a new file at once cannot both find it
  // empty and create the tables.
  explicit Transaction(Database &database) : database_(database) { database_.execute("BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (committed_) return;
    // Uses the SQLite calls directly because Database::execute throws on failure. This destructor
    // also runs while an exception is unwinding the stack, and a second exception leaving it would
    // end the program. Finalizing a null statement does nothing.
    sqlite3_stmt *rollback = nullptr;
    if (sqlite3_prepare_v2(database_.handle(), "ROLLBACK", -1, &rollback, nullptr) == SQLITE_OK) sqlite3_step(rollback);
    sqlite3_finalize(rollback);
  }
  void commit() {
    database_.execute("COMMIT");
    // Set after COMMIT has succeeded: when COMMIT throws, the flag is still false and the
    // destructor rolls back.
    committed_ = true;
  }

 private:
  Database &database_;
  bool committed_ = false;
};

void insert_run(Database &database, const StoredResultsFile &run) {
  // The column list, the ?N numbers and the binds below share one order, which read_runs repeats
  // in its own SELECT without id and appended in the same places. A new column therefore has to be
  // added to the schema, here and there. The id is left out so that SQLite assigns it.
  Statement insert(database,
                   "INSERT INTO runs (appended, suite_version, git_commit, git_dirty, date, host, cpu_model, cores,"
                   " memory_bytes, compiler, openmp_runtime, openmp_version, repetitions, warmup, bind, binding,"
                   " timeout_seconds, interrupted, interrupted_by)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)");
  // appended is the moment of storing, taken now, while date comes from the run itself. A results
  // file added to the history later keeps its own date and is sorted by it.
  insert.bind(1, iso_utc_now())
      .bind(2, run.suite_version)
      .bind(3, run.git_commit)
      .bind(4, run.git_dirty)
      .bind(5, run.date)
      .bind(6, run.host)
      .bind(7, run.cpu_model)
      .bind(8, run.cores)
      .bind(9, run.memory_bytes)
      .bind(10, run.compiler)
      .bind(11, run.openmp.runtime)
      .bind(12, run.openmp.version)
      .bind(13, run.settings.repetitions)
      .bind(14, run.settings.warmup)
      .bind(15, run.settings.bind)
      .bind(16, run.settings.binding)
      .bind(17, run.settings.timeout_seconds)
      .bind(18, run.interrupted)
      .bind(19, run.interrupted_by);
  insert.run();
}

void insert_pairs(Database &database, const char *sql, std::int64_t run_id,
                  const std::vector<std::pair<std::string, std::string>> &pairs) {
  // The same code fills variant_flags and openmp_environment, so sql must take its four parameters
  // in the order run id, position, first, second. The position is part of the primary key and lets
  // read_runs restore the vector's order.
  Statement insert(database, sql);
  for (size_t position = 0; position < pairs.size(); position++) {
    insert.bind(1, run_id).bind(2, (std::int64_t)position).bind(3, pairs[position].first).bind(4, pairs[position].second);
    insert.run();
    insert.reset();
  }
}

void insert_machine(Database &database, std::int64_t run_id, const StoredMachineLimits &machine) {
  Statement limits(database,
                   "INSERT INTO machine_limits (run_id, threads, measurements, instruction_set) VALUES (?1, ?2, ?3, ?4)");
  limits.bind(1, run_id).bind(2, machine.threads).bind(3, machine.measurements).bind(4, machine.instruction_set);
  limits.run();
  Statement figures(database,
                    "INSERT INTO machine_figures (run_id, limit_name, one_core, all_cores, one_core_spread,"
                    " all_cores_spread) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  // machine_figure returns a mutable reference and so needs a non-const object; the copy is only
  // read.
  StoredMachineLimits copy = machine;
  for (const char *name : machine_figure_names) {
    const StoredMachineLimit &figure = machine_figure(copy, name);
    // A figure with neither value gets no row, and on reading its member simply keeps its default.
    if (!figure.one_core && !figure.all_cores) continue;
    figures.bind(1, run_id)
        .bind(2, name)
        .bind(3, figure.one_core)
        .bind(4, figure.all_cores)
        .bind(5, figure.one_core_spread)
        .bind(6, figure.all_cores_spread);
    figures.run();
    figures.reset();
  }
}

void insert_results(Database &database, std::int64_t run_id, const std::vector<ProgramResult> &results) {
  Statement insert(database,
                   "INSERT INTO results (run_id, position, program, subsystem, variant, threads, threads_setting,"
                   " median, min, max, spread, work, work_unit, bytes, rate, bound, fraction_of_limit,"
                   " speedup_over_reference, speedup_over_one_thread, below_clock_resolution)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)");
  // The three statements are prepared once and reused for the whole run through bind, run and
  // reset, which avoids parsing the SQL again for every sample.
  Statement sample(database, "INSERT INTO samples (result_id, position, seconds) VALUES (?1, ?2, ?3)");
  Statement failure(database,
                    "INSERT INTO failures (result_id, position, repetition, exit_status, signal, timed_out, stderr,"
                    " reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (size_t position = 0; position < results.size(); position++) {
    const ProgramResult &result = results[position];
    insert.bind(1, run_id)
        .bind(2, (std::int64_t)position)
        .bind(3, result.program)
        .bind(4, result.subsystem)
        .bind(5, result.variant)
        .bind(6, result.threads)
        .bind(7, result.threads_setting)
        .bind(8, result.median)
        .bind(9, result.min)
        .bind(10, result.max)
        .bind(11, result.spread)
        .bind(12, result.work)
        .bind(13, result.work_unit)
        .bind(14, result.bytes)
        .bind(15, result.rate)
        .bind(16, result.bound)
        .bind(17, result.fraction_of_limit)
        .bind(18, result.speedup_over_reference)
        .bind(19, result.speedup_over_one_thread)
        .bind(20, result.below_clock_resolution);
    insert.run();
    insert.reset();
    // Must be read before the loops below, because inserting a sample moves the connection's last
    // row id on to that sample.
    std::int64_t result_id = database.last_row();
    for (size_t index = 0; index < result.seconds.size(); index++) {
      sample.bind(1, result_id).bind(2, (std::int64_t)index).bind(3, result.seconds[index]);
      sample.run();
      sample.reset();
    }
    for (size_t index = 0; index < result.failures.size(); index++) {
      const RepetitionFailure &failed = result.failures[index];
      failure.bind(1, result_id)
          .bind(2, (std::int64_t)index)
          .bind(3, failed.repetition)
          .bind(4, failed.exit_status)
          .bind(5, failed.signal)
          .bind(6, failed.timed_out)
          .bind(7, failed.stderr_text)
          .bind(8, failed.reason);
      failure.run();
      failure.reset();
    }
  }
}

std::vector<StoredResultsFile> read_runs(Database &database) {
  std::vector<StoredResultsFile> runs;
  std::map<std::int64_t, size_t> index_of_run;
  Statement select(database,
                   "SELECT id, suite_version, git_commit, git_dirty, date, host, cpu_model, cores, memory_bytes,"
                   " compiler, openmp_runtime, openmp_version, repetitions, warmup, bind, binding, timeout_seconds,"
                   " interrupted, interrupted_by FROM runs ORDER BY date, id");
  // Rows come oldest first, with the insertion id deciding between equal dates.
  // newest_comparable_run walks the list backwards and history_command looks for earlier runs at
  // lower indexes, so both depend on this order.
  while (select.step()) {
    StoredResultsFile run;
    std::int64_t id = select.integer(0);
    // A stored run has no file of its own, so messages refer to it in the form "history.db#run 7".
    run.path = database.path() + "#run " + std::to_string(id);
    run.suite_version = select.text(1);
    run.git_commit = select.optional_text(2);
    run.git_dirty = select.optional_bool(3);
    run.date = select.text(4);
    run.host = select.text(5);
    run.cpu_model = select.text(6);
    run.cores = select.optional_integer(7);
    run.memory_bytes = select.optional_real(8);
    run.compiler = select.text(9);
    run.openmp.runtime = select.text(10);
    run.openmp.version = select.text(11);
    run.settings.repetitions = select.optional_int(12);
    run.settings.warmup = select.optional_int(13);
    run.settings.bind = select.optional_bool(14);
    run.settings.binding = select.optional_text(15);
    run.settings.timeout_seconds = select.optional_real(16);
    run.interrupted = select.integer(17) != 0;
    run.interrupted_by = select.optional_text(18);
    // The size before push_back is the index the run is about to get. Indexes are kept instead of
    // pointers because the vector may move its elements as it grows.
    index_of_run[id] = runs.size();
    runs.push_back(std::move(run));
  }

  Statement flags(database, "SELECT run_id, variant, flags FROM variant_flags ORDER BY run_id, position");
  while (flags.step()) runs[index_of_run.at(flags.integer(0))].variants.emplace_back(flags.text(1), flags.text(2));
  Statement environment(database, "SELECT run_id, name, value FROM openmp_environment ORDER BY run_id, position");
  while (environment.step())
    runs[index_of_run.at(environment.integer(0))].openmp.environment.emplace_back(environment.text(1),
                                                                                  environment.text(2));
  Statement limits(database, "SELECT run_id, threads, measurements, instruction_set FROM machine_limits");
  while (limits.step()) {
    StoredMachineLimits machine;
    machine.threads = limits.optional_int(1);
    machine.measurements = limits.optional_int(2);
    machine.instruction_set = limits.text(3);
    // Replaces the whole machine value, so this loop has to come before the one that fills in the
    // figures; the other way round it would wipe them.
    runs[index_of_run.at(limits.integer(0))].machine = machine;
  }
  Statement figures(database,
                    "SELECT run_id, limit_name, one_core, all_cores, one_core_spread, all_cores_spread"
                    " FROM machine_figures");
  while (figures.step()) {
    StoredResultsFile &run = runs[index_of_run.at(figures.integer(0))];
    if (!run.machine) run.machine = StoredMachineLimits{};
    // The four values follow the SELECT's order: one core, all cores, then the spread of each.
    machine_figure(*run.machine, figures.text(1)) = {figures.optional_real(2), figures.optional_real(3),
                                                     figures.optional_real(4), figures.optional_real(5)};
  }

  // Results, then their samples and failures, through the result's id.
  std::map<std::int64_t, std::pair<size_t, size_t>> place_of_result;
  Statement results(database,
                    "SELECT id, run_id, program, subsystem, variant, threads, threads_setting, median, min, max, spread,"
                    " work, work_unit, bytes, rate, bound, fraction_of_limit, speedup_over_reference,"
                    " speedup_over_one_thread, below_clock_resolution FROM results ORDER BY run_id, position");
  while (results.step()) {
    ProgramResult result;
    result.program = results.text(2);
    result.subsystem = results.text(3);
    result.variant = results.text(4);
    result.threads = (int)results.integer(5);
    result.threads_setting = results.text(6);
    result.median = results.optional_real(7);
    result.min = results.optional_real(8);
    result.max = results.optional_real(9);
    result.spread = results.optional_real(10);
    result.work = results.optional_count(11);
    result.work_unit = results.text(12);
    result.bytes = results.optional_count(13);
    result.rate = results.optional_real(14);
    result.bound = results.text(15);
    result.fraction_of_limit = results.optional_real(16);
    result.speedup_over_reference = results.optional_real(17);
    result.speedup_over_one_thread = results.optional_real(18);
    result.below_clock_resolution = results.integer(19) != 0;
    size_t run_index = index_of_run.at(results.integer(1));
    // Taken before push_back, so the second number is the position the result will have within its
    // run: the third result of the first run is stored as {0, 2}.
    place_of_result[results.integer(0)] = {run_index, runs[run_index].results.size()};
    runs[run_index].results.push_back(std::move(result));
  }
  // The reference stays valid because the results are complete by now and these vectors no longer
  // grow. Samples and failures arrive ordered by position, so appending them restores the order in
  // which they were stored.
  auto result_of = [&](std::int64_t id) -> ProgramResult & {
    auto [run_index, result_index] = place_of_result.at(id);
    return runs[run_index].results[result_index];
  };
  Statement samples(database, "SELECT result_id, seconds FROM samples ORDER BY result_id, position");
  while (samples.step()) result_of(samples.integer(0)).seconds.push_back(samples.real(1));
  Statement failures(database,
                     "SELECT result_id, repetition, exit_status, signal, timed_out, stderr, reason FROM failures"
                     " ORDER BY result_id, position");
  while (failures.step()) {
    RepetitionFailure failure;
    failure.repetition = failures.optional_int(1);
    failure.exit_status = failures.optional_int(2);
    failure.signal = failures.optional_int(3);
    failure.timed_out = failures.integer(4) != 0;
    failure.stderr_text = failures.text(5);
    failure.reason = failures.text(6);
    result_of(failures.integer(0)).failures.push_back(std::move(failure));
  }
  // Comes last, when the runs have their results, samples and machine limits in place.
  for (StoredResultsFile &run : runs) compute_derived_figures(run.results, run.machine);
  return runs;
}

// The candidate's own entry in the history: its date (to the second), host
// and every sample are the same.
bool same_run(const StoredResultsFile &a, const StoredResultsFile &b) {
  // The equal sizes checked here are what make indexing b with a's index valid below. Samples are
  // compared as exact doubles, which works for stored runs because SQLite keeps a REAL as an
  // 8-byte float and returns it unchanged.
  if (a.date != b.date || a.host != b.host || a.results.size() != b.results.size()) return false;
  for (size_t index = 0; index < a.results.size(); index++)
    if (!(key_of(a.results[index]) == key_of(b.results[index])) || a.results[index].seconds != b.results[index].seconds)
      return false;
  return true;
}

bool selected(const ProgramResult &result, const HistoryOptions &options) {
  // The three filters must all pass, within a filter one match is enough, and an empty filter lets
  // everything through. With teams 1 and 8 and no variants given, an 8-thread result passes
  // whatever its variant is. A selection word may name a program or a whole subsystem.
  if (!options.selection.empty() &&
      std::find(options.selection.begin(), options.selection.end(), result.program) == options.selection.end() &&
      std::find(options.selection.begin(), options.selection.end(), result.subsystem) == options.selection.end())
    return false;
  if (!options.variants.empty() &&
      std::find(options.variants.begin(), options.variants.end(), result.variant) == options.variants.end())
    return false;
  if (!options.teams.empty() && std::find(options.teams.begin(), options.teams.end(), result.threads) == options.teams.end())
    return false;
  return true;
}

// A run holding only `result`, for comparing one entry of two runs.
StoredResultsFile with_only(const StoredResultsFile &run, const ProgramResult &result) {
  // The run's metadata is kept because compare_results takes whole files; just the list of results
  // is narrowed to one.
  StoredResultsFile single = run;
  single.results = {result};
  return single;
}

}  // namespace

std::int64_t append_to_history(const std::string &history_path, const StoredResultsFile &run,
                               int busy_timeout_milliseconds) {
  Database database(history_path, true, busy_timeout_milliseconds);
  // Declared after the database so that it is destroyed first and can still roll back on an open
  // connection. It also has to start before prepare_schema, which may create the tables.
  Transaction transaction(database);
  database.prepare_schema(true);
  insert_run(database, run);
  // Read at once, since the inserts that follow change the last row id.
  std::int64_t run_id = database.last_row();
  insert_pairs(database, "INSERT INTO variant_flags (run_id, position, variant, flags) VALUES (?1, ?2, ?3, ?4)", run_id,
               run.variants);
  insert_pairs(database, "INSERT INTO openmp_environment (run_id, position, name, value) VALUES (?1, ?2, ?3, ?4)",
               run_id, run.openmp.environment);
  // A run without machine limits leaves no rows in either machine table, and read_runs then gives
  // it no machine.
  if (run.machine) insert_machine(database, run_id, *run.machine);
  insert_results(database, run_id, run.results);
  transaction.commit();
  return run_id;
}

std::vector<StoredResultsFile> read_history(const std::string &history_path) {
  Database database(history_path, false);
  // Transaction is not used here because its BEGIN IMMEDIATE asks for a write lock, which a
  // read-only connection cannot take. If a read throws, closing the connection ends this
  // transaction.
  database.execute("BEGIN");  // one consistent view of every table
  database.prepare_schema(false);
  std::vector<StoredResultsFile> runs = read_runs(database);
  database.execute("COMMIT");
  return runs;
}

StoredResultsFile newest_comparable_run(const std::string &history_path, const StoredResultsFile &candidate) {
  std::vector<StoredResultsFile> runs = read_history(history_path);
  int skipped = 0;
  std::string newest_difference;
  bool own_entry_skipped = false;
  // Backwards means newest first, so the first run that passes the checks is the answer.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // The candidate itself, when it is in the history: its newest copy only.
    if (!own_entry_skipped && same_run(*run, candidate)) {
      // Without this step a candidate that was appended before the comparison would be measured
      // against itself. One copy is passed over; a second identical entry is treated like another
      // run.
      own_entry_skipped = true;
      continue;
    }
    if (run->interrupted) {
      skipped++;
      // Set for the first rejected run only, so the final message explains the newest one, which
      // is most likely the baseline the user had in mind.
      if (newest_difference.empty()) newest_difference = run->path + " was interrupted";
      continue;
    }
    Comparability comparability = check_comparability(*run, candidate);
    if (comparability.comparable()) return *run;
    skipped++;
    if (newest_difference.empty()) {
      const MetadataDifference &difference = comparability.differences.front();
      newest_difference = run->path + " differs in " + difference.field + " (" + difference.baseline + " against " +
                          difference.candidate + ")";
    }
  }
  // The total counts the stored runs including the candidate's own entry, which is not counted as
  // skipped. With a history holding just that entry, the message says "among 1 stored" and gives
  // no reason after it.
  std::string message = "history " + history_path + ": no run comparable with " +
                        (candidate.path.empty() ? std::string("this run") : candidate.path) + " among " +
                        std::to_string(runs.size()) + " stored";
  if (skipped > 0) message += "; the newest, " + newest_difference;
  throw NoComparableRun(message);
}

StoredResultsFile load_baseline(const std::string &baseline, const std::string &history_path,
                                const StoredResultsFile &candidate) {
  // "last" is a reserved word here; a results file with that name has to be given as ./last.
  if (baseline == "last") return newest_comparable_run(history_path, candidate);
  return read_results_file(baseline);
}

int history_command(const HistoryOptions &options, std::ostream &out, std::ostream &diagnostics) {
  std::vector<StoredResultsFile> runs;
  try {
    runs = read_history(options.history_path);
  } catch (const HistoryError &error) {
    diagnostics << "sorvantel history: " << error.what() << "\n";
    return 1;
  }
  // Keys in the order they first appear, each with its runs, oldest first.
  std::vector<ResultKey> keys;
  // The lists hold pointers into runs, so runs must not be changed from here on. The map sorts its
  // keys, which is why the order of first appearance is kept separately in keys.
  std::map<ResultKey, std::vector<std::pair<const StoredResultsFile *, const ProgramResult *>>> rows;
  for (const StoredResultsFile &run : runs)
    for (const ProgramResult &result : run.results) {
      if (!selected(result, options)) continue;
      ResultKey key = key_of(result);
      auto &list = rows[key];
      // Tested before the insertion below, while an empty list still means that this key is new.
      if (list.empty()) keys.push_back(key);
      // Results are visited run by run, so a last entry from the same run means the key is listed
      // twice in it; the first listing is kept.
      if (list.empty() || list.back().first != &run) list.emplace_back(&run, &result);
    }
  out << "history " << options.history_path << ": " << runs.size() << " run" << (runs.size() == 1 ? "" : "s")
      << " stored\n";
  if (keys.empty()) {
    diagnostics << "sorvantel history: no stored result matches the programs, variants and teams asked for\n";
    return 1;
  }
  out << "change = this median / the previous comparable run's; p = two-sided Mann-Whitney U test of the\n"
         "repetition times; * = p < "
      << format_setting(significance_level) << ", a change the noise does not explain\n";
  for (const ResultKey &key : keys) {
    out << "\n" << key.program << " " << key.variant << ", team " << key.threads << "\n";
    TextTable table({"date", "commit", "host", "median s", "spread", "n", "change", "p", ""});
    const auto &list = rows.at(key);
    for (size_t index = 0; index < list.size(); index++) {
      const auto &[run, result] = list[index];
      std::string change = "-", p_value = "-", verdict;
      // Tests and then decrements, so index 2 visits 1 and 0, and index 0 visits nothing; the
      // unsigned counter is not used after it wraps.
      for (size_t earlier = index; earlier-- > 0;) {
        const auto &[previous_run, previous] = list[earlier];
        // An interrupted run does not serve as a baseline, but it still gets its own row, compared
        // with an earlier run and marked as interrupted.
        if (previous_run->interrupted || !check_comparability(*previous_run, *run).comparable()) continue;
        StoredResultsFile baseline = with_only(*previous_run, *previous), candidate = with_only(*run, *result);
        Comparison comparison = compare_results(baseline, candidate);
        // Both sides hold one result with the same key, so the comparison has an entry to take.
        const ComparedEntry &entry = comparison.entries.front();
        if (entry.ratio) {
          // The ratio is this median over the earlier one: 2.0 s before and 2.5 s now gives 1.25,
          // a slowdown.
          change = format_number(*entry.ratio);
          verdict = (entry.significant ? "* " : "  ") + describe_ratio(*entry.ratio);
        }
        if (entry.rank_test) p_value = format_fixed(entry.rank_test->p_value, 3) + (entry.too_few_repetitions ? " few" : "");
        // The search ends at the nearest comparable run even when it gave no ratio, for example
        // because its result failed; the change column then stays "-" and no older run is tried.
        break;
      }
      table.add_row({run->date, commit_text(run->git_commit, run->git_dirty, CommitForm::short_column, "-"), run->host,
                     format_optional(result->median, format_number, "failed"),
                     format_optional(result->spread, format_percent, "-"), std::to_string(result->seconds.size()),
                     change, p_value, verdict + (run->interrupted ? " (interrupted run)" : "")});
    }
    table.print(out);
  }
  return 0;
}

}  // namespace sorvantel
