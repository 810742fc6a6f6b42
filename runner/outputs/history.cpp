#include "history.h"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>

#include "compare.h"
#include "input_file.h"
#include "process.h"
#include "programs.h"
#include "system_info.h"
#include "text_format.h"

namespace sorvantel {

namespace {

// Schema version 2: a run is its results file (the document, JSON, as `run
// --output` writes it) with copies of the fields one selects or compares runs
// by, and a row per result for finding the runs that measured a program.
// Every reader takes the run from its document; the other columns are for
// queries (and for people looking at the file with sqlite3).
const std::string schema_sql =
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, appended TEXT NOT NULL, date TEXT NOT NULL, host TEXT NOT NULL,"
    " git_commit TEXT, git_dirty INTEGER, cpu_model TEXT NOT NULL, cores INTEGER, memory_bytes REAL,"
    " compiler TEXT NOT NULL, variant_flags TEXT NOT NULL, openmp_runtime TEXT NOT NULL,"
    " openmp_version TEXT NOT NULL, openmp_environment TEXT NOT NULL, binding TEXT, repetitions INTEGER,"
    " interrupted INTEGER NOT NULL, document TEXT NOT NULL);"
    "CREATE INDEX runs_by_date ON runs(date, id);"
    "CREATE TABLE results (run_id INTEGER NOT NULL REFERENCES runs(id), position INTEGER NOT NULL,"
    " program TEXT NOT NULL, subsystem TEXT NOT NULL, variant TEXT NOT NULL, threads INTEGER NOT NULL,"
    " median REAL, PRIMARY KEY (run_id, position));"
    "CREATE INDEX results_by_key ON results(program, variant, threads);"
    "PRAGMA user_version = " +
    std::to_string(history_schema_version);

// The index columns are taken from the document itself (?3 and ?2), so that
// they always say what it says.
const char *const insert_run_sql =
    "INSERT INTO runs (id, appended, date, host, git_commit, git_dirty, cpu_model, cores, memory_bytes, compiler,"
    " variant_flags, openmp_runtime, openmp_version, openmp_environment, binding, repetitions, interrupted, document)"
    " SELECT ?1, ?2, d->>'$.date', d->>'$.host', d->>'$.git_commit', d->>'$.git_dirty', d->>'$.cpu_model',"
    " d->>'$.cores', d->>'$.memory_bytes', d->>'$.compiler', d->'$.variants', d->>'$.openmp.runtime',"
    " d->>'$.openmp.version', d->'$.openmp.environment', d->>'$.settings.binding', d->>'$.settings.repetitions',"
    " d->>'$.interrupted', d FROM (SELECT ?3 AS d)";
const char *const insert_results_sql =
    "INSERT INTO results (run_id, position, program, subsystem, variant, threads, median)"
    " SELECT ?1, key, value->>'$.program', value->>'$.subsystem', value->>'$.variant', value->>'$.threads',"
    " value->>'$.median' FROM json_each(?2, '$.results')";

class Database {
 public:
  // Read and written alike (a file the user may not write opens read-only);
  // `create` makes a missing file and its directory.
  Database(const std::string &path, bool create, int busy_timeout_milliseconds = history_busy_timeout_milliseconds)
      : path_(path), busy_timeout_(std::chrono::milliseconds(busy_timeout_milliseconds)) {
    // SQLite would open a device or a FIFO and put its journal beside it
    // (/dev/null-journal): a history is a database file.
    std::string kind = special_file_kind(path);
    if (!kind.empty())
      throw HistoryError("history " + path + ": is " + kind + ", not a regular file (a history is an SQLite database file)");
    if (!create && !std::filesystem::exists(path))
      throw HistoryError("history " + path + ": no such file (no run has been appended to it yet)");
    if (create) {
      std::filesystem::path parent = std::filesystem::path(path).parent_path();
      std::error_code error;
      if (!parent.empty()) std::filesystem::create_directories(parent, error);
    }
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    int status = sqlite3_open_v2(path.c_str(), &database_, flags, nullptr);
    if (status != SQLITE_OK) {
      std::string message = database_ ? sqlite3_errmsg(database_) : sqlite3_errstr(status);
      sqlite3_close(database_);
      throw HistoryError("history " + path + ": cannot be opened: " + message);
    }
    sqlite3_extended_result_codes(database_, 1);
    sqlite3_busy_handler(database_, &Database::wait_while_busy, this);
  }
  // Closing rolls back a transaction that was not committed.
  ~Database() { sqlite3_close(database_); }
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  [[noreturn]] void fail(int status) const {
    std::string message = sqlite3_errmsg(database_);
    int primary = status & 0xff;
    if ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && stop_requested())
      throw HistoryInterrupted("history " + path_ + ": interrupted by " + signal_name(stop_requested()) +
                               " while waiting for another process to finish with it");
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
      throw HistoryBusy("history " + path_ + ": " + message + " (another process held it for more than " +
                        format_setting(std::chrono::duration<double>(busy_timeout_).count()) + " s)");
    else if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
      message += " (the file is damaged or not a Sorvantel history; move it aside to start a new one)";
    throw HistoryError("history " + path_ + ": " + message);
  }

  // Statements without values: the schema, BEGIN, COMMIT, DROP TABLE.
  void execute(const std::string &sql) {
    int status = sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, nullptr);
    if (status != SQLITE_OK) fail(status);
  }

  // The schema version of a file this runner can read, 0 for an empty
  // database (a new or zero-byte file); throws for a newer version or
  // another application's tables.
  int schema_version();

  // Begins a writing transaction, after which the tables are there: created
  // in an empty database, migrated from a schema-1 file.
  void begin_writing();

  // Begins a read transaction (one consistent view), after migrating a
  // schema-1 file (once, in one transaction; a failed one is rolled back when
  // the connection closes). Returns the schema version (0: an empty file).
  int begin_reading();

  sqlite3 *handle() const { return database_; }
  const std::string &path() const { return path_; }

 private:
  // SQLite's busy handler: waits while another connection holds the lock, up
  // to the timeout, and gives up at once when the runner is asked to stop.
  static int wait_while_busy(void *data, int attempts) {
    Database &database = *static_cast<Database *>(data);
    auto now = std::chrono::steady_clock::now();
    if (attempts == 0) database.busy_since_ = now;
    if (stop_requested() || now - database.busy_since_ >= database.busy_timeout_) return 0;
    sqlite3_sleep(10);
    return 1;
  }

  std::string path_;
  std::chrono::steady_clock::duration busy_timeout_;
  std::chrono::steady_clock::time_point busy_since_;
  sqlite3 *database_ = nullptr;
};

// A prepared statement with its values bound by position (?1, ?2, ...), an
// empty optional as NULL; columns are read by index (0-based).
class Statement {
 public:
  template <typename... Values>
  Statement(Database &database, const char *sql, const Values &...values) : database_(database) {
    int status = sqlite3_prepare_v2(database.handle(), sql, -1, &statement_, nullptr);
    if (status != SQLITE_OK) database.fail(status);
    int index = 0;
    (bind(++index, values), ...);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  // True while there is a row to read.
  bool step() {
    int status = sqlite3_step(statement_);
    if (status != SQLITE_ROW && status != SQLITE_DONE) database_.fail(status);
    return status == SQLITE_ROW;
  }

  std::string text(int column) const {
    const unsigned char *value = sqlite3_column_text(statement_, column);
    return value ? std::string((const char *)value, (size_t)sqlite3_column_bytes(statement_, column)) : std::string();
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double real(int column) const { return sqlite3_column_double(statement_, column); }

  // The row as a JSON object keyed by column name (for the schema-1 tables).
  Json row() const {
    Json object = Json::object();
    for (int column = 0; column < sqlite3_column_count(statement_); ++column) {
      Json &value = object[sqlite3_column_name(statement_, column)];
      switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER: value = integer(column); break;
        case SQLITE_FLOAT: value = real(column); break;
        case SQLITE_NULL: value = nullptr; break;
        default: value = text(column);
      }
    }
    return object;
  }

 private:
  void bind(int index, const std::string &text) {
    check(sqlite3_bind_text(statement_, index, text.data(), (int)text.size(), SQLITE_TRANSIENT));
  }
  void bind(int index, std::int64_t value) { check(sqlite3_bind_int64(statement_, index, value)); }
  template <typename T>
  void bind(int index, const std::optional<T> &value) {
    if (value)
      bind(index, *value);
    else
      check(sqlite3_bind_null(statement_, index));
  }
  void check(int status) {
    if (status != SQLITE_OK) database_.fail(status);
  }

  Database &database_;
  sqlite3_stmt *statement_ = nullptr;
};

int Database::schema_version() {
  Statement query(*this, "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)");
  query.step();
  int stored = (int)query.integer(0);
  if (stored > history_schema_version)
    throw HistoryError("history " + path_ + ": schema version " + std::to_string(stored) +
                       " is newer than this runner's (" + std::to_string(history_schema_version) +
                       "); use a newer sorvantel, or another --history file");
  if (stored == 0 && query.integer(1) != 0)
    throw HistoryError("history " + path_ + ": not a Sorvantel history (no schema version, tables of another "
                       "application)");
  return stored;
}

// A run's row and its results' rows; `id` keeps a migrated run's number.
std::int64_t insert_run(Database &database, const StoredResultsFile &run, const std::string &appended,
                        std::optional<std::int64_t> id = std::nullopt) {
  std::string document = Json(run).dump();
  Statement(database, insert_run_sql, id, appended, document).step();
  std::int64_t run_id = sqlite3_last_insert_rowid(database.handle());
  Statement(database, insert_results_sql, run_id, document).step();
  return run_id;
}

StoredResultsFile run_of(const Database &database, std::int64_t id, const std::string &document) {
  try {
    return parse_results_text(document, database.path() + "#run " + std::to_string(id));
  } catch (const ResultsFileError &error) {
    throw HistoryError(std::string("history ") + error.what());
  }
}

// A stored run for the readers: one whose document cannot be read (damaged
// by hand, or refused by this runner's checks) is skipped with a warning
// naming it, so that the rest of the history stays usable.
std::optional<StoredResultsFile> readable_run(const Database &database, std::int64_t id, const std::string &document,
                                              std::ostream &warnings) {
  try {
    return parse_results_text(document, database.path() + "#run " + std::to_string(id));
  } catch (const ResultsFileError &error) {
    warnings << "warning: history " << error.what() << "; that run is skipped\n";
    return std::nullopt;
  }
}

// Schema 1 kept every field of a run in eight tables whose columns bear the
// results file's names: each run's rows become its document again.
void migrate_schema_1(Database &database) {
  std::map<std::int64_t, Json> documents;
  // A result is found by its run and its position, its index in the run's list.
  auto result_of = [&](const Statement &row) -> Json & {
    return documents.at(row.integer(0))["results"].at((std::size_t)row.integer(1));
  };
  auto as_boolean = [](Json &value) {
    if (value.is_number()) value = value.get<std::int64_t>() != 0;
  };
  Statement runs(database, "SELECT * FROM runs ORDER BY id");
  while (runs.step()) {
    Json run = runs.row();
    as_boolean(run["git_dirty"]);
    as_boolean(run["interrupted"]);
    as_boolean(run["bind"]);
    run["schema"] = results_schema;
    run["openmp"] = Json{{"runtime", run["openmp_runtime"]}, {"version", run["openmp_version"]}};
    run["settings"] = Json::object();
    for (const char *setting : {"repetitions", "warmup", "bind", "binding", "timeout_seconds"})
      run["settings"][setting] = run[setting];
    run["results"] = Json::array();
    documents[runs.integer(0)] = std::move(run);
  }
  Statement flags(database, "SELECT run_id, variant, flags FROM variant_flags ORDER BY run_id, position");
  while (flags.step()) documents.at(flags.integer(0))["variants"][flags.text(1)]["flags"] = flags.text(2);
  Statement environment(database, "SELECT run_id, name, value FROM openmp_environment ORDER BY run_id, position");
  while (environment.step())
    documents.at(environment.integer(0))["openmp"]["environment"][environment.text(1)] = environment.text(2);
  Statement limits(database, "SELECT * FROM machine_limits");
  while (limits.step()) documents.at(limits.integer(0))["machine"].update(limits.row());
  Statement figures(database, "SELECT * FROM machine_figures");
  while (figures.step()) documents.at(figures.integer(0))["machine"][figures.text(1)] = figures.row();
  Statement results(database, "SELECT * FROM results ORDER BY run_id, position");
  while (results.step()) {
    Json result = results.row();
    as_boolean(result["below_clock_resolution"]);
    result["seconds"] = Json::array();
    result["failures"] = Json::array();
    documents.at(results.integer(1))["results"].push_back(std::move(result));
  }
  Statement samples(database, "SELECT run_id, results.position, seconds FROM samples JOIN results ON results.id = result_id"
                              " ORDER BY result_id, samples.position");
  while (samples.step()) result_of(samples)["seconds"].push_back(samples.real(2));
  Statement failures(database, "SELECT run_id, results.position, failures.* FROM failures"
                               " JOIN results ON results.id = result_id ORDER BY result_id, failures.position");
  while (failures.step()) {
    Json failure = failures.row();
    as_boolean(failure["timed_out"]);
    result_of(failures)["failures"].push_back(std::move(failure));
  }

  std::vector<std::pair<Json, StoredResultsFile>> migrated;
  for (auto &[id, document] : documents) migrated.emplace_back(document, run_of(database, id, document.dump()));
  database.execute("DROP TABLE failures; DROP TABLE samples; DROP TABLE results; DROP TABLE machine_figures;"
                   " DROP TABLE machine_limits; DROP TABLE openmp_environment; DROP TABLE variant_flags;"
                   " DROP TABLE runs");
  database.execute(schema_sql);
  for (const auto &[document, run] : migrated)
    insert_run(database, run, document.value("appended", iso_utc_now()), document["id"].get<std::int64_t>());
}

void Database::begin_writing() {
  execute("BEGIN IMMEDIATE");
  int version = schema_version();
  if (version == 1) migrate_schema_1(*this);
  if (version == 0) execute(schema_sql);
}

int Database::begin_reading() {
  if (schema_version() == 1) {
    try {
      begin_writing();
      execute("COMMIT");
    } catch (const HistoryInterrupted &) {
      throw;
    } catch (const HistoryError &error) {
      throw HistoryError(std::string(error.what()) + " (while migrating it from schema version 1; it is unchanged)");
    }
  }
  execute("BEGIN");
  return schema_version();
}

// The candidate's own entry in the history: its date (to the second), host
// and every sample are the same.
bool same_run(const StoredResultsFile &a, const StoredResultsFile &b) {
  auto same_samples = [](const ProgramResult &x, const ProgramResult &y) {
    return x.key() == y.key() && x.seconds == y.seconds;
  };
  return a.date == b.date && a.host == b.host &&
         std::equal(a.results.begin(), a.results.end(), b.results.begin(), b.results.end(), same_samples);
}

// A JSON array of the values, or NULL for none (the query then takes all).
std::optional<std::string> sql_list(const Json &values) {
  return values.empty() ? std::nullopt : std::optional<std::string>(values.dump());
}

}  // namespace

std::optional<std::int64_t> append_to_history(const std::string &history_path, const StoredResultsFile &run,
                                              int busy_timeout_milliseconds) {
  if (run.results.empty()) return std::nullopt;
  Database database(history_path, true, busy_timeout_milliseconds);
  database.begin_writing();
  std::int64_t run_id = insert_run(database, run, iso_utc_now());
  database.execute("COMMIT");
  return run_id;
}

std::optional<std::int64_t> add_to_history_once(const std::string &history_path, const StoredResultsFile &run,
                                                bool &already_there, int busy_timeout_milliseconds) {
  already_there = false;
  if (run.results.empty()) return std::nullopt;
  Database database(history_path, true, busy_timeout_milliseconds);
  database.begin_writing();  // holds the write lock until COMMIT: no other process adds it meanwhile
  Statement present(database, "SELECT count(*) FROM runs WHERE host = ?1 AND date = ?2 AND git_commit IS ?3", run.host,
                    run.date, run.git_commit);
  present.step();
  if (present.integer(0) > 0) {
    already_there = true;
    return std::nullopt;  // the transaction is rolled back as the connection closes
  }
  std::int64_t run_id = insert_run(database, run, iso_utc_now());
  database.execute("COMMIT");
  return run_id;
}

void check_history(const std::string &history_path) {
  if (special_file_kind(history_path).empty() && !std::filesystem::exists(history_path)) return;
  Database database(history_path, false, 0);
  if (sqlite3_db_readonly(database.handle(), "main") == 1)
    throw HistoryError("history " + history_path + ": cannot be written (" +
                       (::access(history_path.c_str(), W_OK) != 0 ? std::strerror(errno) : "opened read-only") + ")");
  try {
    if (database.schema_version() == 0) return;  // an empty database, or a zero-byte file
    Statement check(database, "PRAGMA quick_check");
    check.step();
    if (check.text(0) != "ok")
      throw HistoryError("history " + history_path + ": is damaged (" + check.text(0) +
                         "); move it aside to start a new one");
  } catch (const HistoryBusy &) {
    // In use by another process: a database, checked again as the run is appended.
  }
}

std::vector<StoredResultsFile> read_history(const std::string &history_path, std::ostream &warnings) {
  Database database(history_path, false);
  std::vector<StoredResultsFile> runs;
  if (database.begin_reading() == 0) return runs;
  Statement select(database, "SELECT id, document FROM runs ORDER BY date, id");
  while (select.step())
    if (auto run = readable_run(database, select.integer(0), select.text(1), warnings)) runs.push_back(std::move(*run));
  return runs;
}

StoredResultsFile newest_comparable_run(const std::string &history_path, const StoredResultsFile &candidate,
                                        std::ostream &warnings) {
  std::vector<StoredResultsFile> runs = read_history(history_path, warnings);
  int skipped = 0;
  std::string newest_difference;
  bool own_entry_skipped = false;
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // The candidate itself, when it is in the history: its newest copy only.
    if (!own_entry_skipped && same_run(*run, candidate)) {
      own_entry_skipped = true;
      continue;
    }
    std::string difference = " was interrupted";
    if (!run->interrupted) {
      Comparability comparability = check_comparability(*run, candidate);
      if (comparability.comparable()) return *run;
      const MetadataDifference &first = comparability.differences.front();
      difference = " differs in " + first.field + " (" + first.baseline + " against " + first.candidate + ")";
    }
    if (skipped++ == 0) newest_difference = run->path + difference;
  }
  std::string message = "history " + history_path + ": no run comparable with " +
                        (candidate.path.empty() ? std::string("this run") : candidate.path) + " among " +
                        std::to_string(runs.size()) + " stored";
  if (skipped > 0) message += "; the newest, " + newest_difference;
  throw NoComparableRun(message);
}

StoredResultsFile load_baseline(const std::string &baseline, const std::string &history_path,
                                const StoredResultsFile &candidate, std::ostream &warnings) {
  if (baseline == "last") return newest_comparable_run(history_path, candidate, warnings);
  return read_results_file(baseline);
}

StoredResults stored_results(const HistoryOptions &options, std::ostream &diagnostics) {
  StoredResults found;
  std::int64_t &stored = found.stored;
  auto &runs = found.runs;
  std::map<ResultKey, std::size_t> group_of;
  auto &groups = found.groups;
  Database database(options.history_path, false);
  if (database.begin_reading() > 0) {
    Statement count(database, "SELECT count(*) FROM runs");
    count.step();
    stored = count.integer(0);
    Statement select(database,
                     "SELECT runs.id, runs.document, results.position FROM results JOIN runs ON runs.id = results.run_id"
                     " WHERE (?1 IS NULL OR results.program IN (SELECT value FROM json_each(?1))"
                     " OR results.subsystem IN (SELECT value FROM json_each(?1)))"
                     " AND (?2 IS NULL OR results.variant IN (SELECT value FROM json_each(?2)))"
                     " AND (?3 IS NULL OR results.threads IN (SELECT value FROM json_each(?3)))"
                     " ORDER BY runs.date, runs.id, results.position",
                     sql_list(options.selection), sql_list(options.variants), sql_list(options.teams));
    while (select.step()) {
      std::int64_t id = select.integer(0);
      auto run = runs.find(id);
      if (run == runs.end()) run = runs.emplace(id, readable_run(database, id, select.text(1), diagnostics)).first;
      std::size_t position = (std::size_t)select.integer(2);
      if (!run->second || position >= run->second->results.size()) continue;
      const ProgramResult &result = run->second->results[position];
      auto [group, added] = group_of.try_emplace(result.key(), groups.size());
      if (added) groups.emplace_back();
      groups[group->second].emplace_back(&*run->second, &result);
    }
  }
  return found;
}

}  // namespace sorvantel
