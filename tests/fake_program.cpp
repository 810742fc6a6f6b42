// A stand-in for a suite program, for the runner's tests. What it does is
// picked by SORVANTEL_FAKE_BEHAVIOUR:
//   time (default)  writes SORVANTEL_FAKE_STDOUT (default "0.012345\n") to
//                   standard output; with the dump trigger (more than 42
//                   arguments and an empty argv[0]) it also writes the fake
//                   dump of SORVANTEL_FAKE_VALUES values to standard error
//   fail            writes SORVANTEL_FAKE_MESSAGE to standard error, exits 1
//   signal          ends itself with SIGUSR1
//   hang            sleeps until killed
//   closed-hang     closes standard output and error, then sleeps until killed
//   spawn-hang      starts a child that sleeps until killed, writes its pid
//                   and a newline, then sleeps until killed itself
//   arguments       writes argc, then each argument in brackets, one a line
//   environment     writes the value of the variable SORVANTEL_FAKE_VARIABLE names
//   chatter         writes SORVANTEL_FAKE_BYTES bytes to standard error and to
//                   standard output, alternating in small pieces
//   endless         writes SORVANTEL_FAKE_STDOUT to standard output again and
//                   again, until the write fails
//   noisy           writes a time line of SORVANTEL_FAKE_SECONDS (default
//                   0.01) times FAKE_TIME_FACTOR (a build definition, default
//                   1) times 1 + SORVANTEL_FAKE_NOISE (default 0) times a
//                   uniform random number in [-1, 1]
//   sequence        writes a time line of SORVANTEL_FAKE_SECONDS (default
//                   0.01) times FAKE_TIME_FACTOR times the n-th factor of
//                   the comma list SORVANTEL_FAKE_SEQUENCE (cyclically), n
//                   counted from 0 in the file SORVANTEL_FAKE_COUNTER (one
//                   byte appended per run): times a test knows in advance
// With SORVANTEL_FAKE_RECORD naming a file, a timing run first appends one
// line to it: its pid, the number of threads of its parent (the runner),
// OMP_NUM_THREADS, OMP_PROC_BIND, OMP_PLACES and GOMP_CPU_AFFINITY ("-" when
// unset), and the processors it may run on as it starts (cpus=, its
// Cpus_allowed_list: the affinity the runner gave it); and when
// SORVANTEL_FAKE_HANG_TEAM equals OMP_NUM_THREADS, it then sleeps until killed.
// With SORVANTEL_FAKE_GATE naming a path as well, the timing run that is the
// record's Nth (from 0) first waits until the file GATE.N exists (at most
// 60 s; after that it appends "gave-up=N" to the record and goes on), so
// that a test decides when each launch may end.
// With SORVANTEL_FAKE_LEAVE set to "background" or "setsid", a timing run
// leaves a process behind that sleeps until killed (after setsid, out of the
// program's process group, for "setsid"), its standard streams closed; with
// "holding", one that keeps the program's standard output and error open
// (as `sleep 1001 & echo 0.010000` in a shell script does); its pid goes to
// the record file as a line "left=PID".
// Built with FAKE_HONOURS_ALTERATION, the dump follows SORVANTEL_FAKE_ALTER:
//   value:N    value N is printed differently
//   truncate:N the dump stops before value N
//   newline:N  an extra newline comes before value N
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_dump.h"

namespace {

std::string setting(const char *name, const char *fallback) {
  const char *value = std::getenv(name);
  return value ? value : fallback;
}

void write_dump(long value_count) {
  std::string alteration_kind;
  long alteration_index = -1;
#ifdef FAKE_HONOURS_ALTERATION
  std::string alteration = setting("SORVANTEL_FAKE_ALTER", "");
  size_t colon = alteration.find(':');
  if (colon != std::string::npos) {
    alteration_kind = alteration.substr(0, colon);
    alteration_index = std::atol(alteration.c_str() + colon + 1);
  }
#endif
  static char buffer[1 << 16];
  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  for (long index = 0; index < value_count; index++) {
    if (index == alteration_index && alteration_kind == "truncate") break;
    if (index == alteration_index && alteration_kind == "newline") std::fputc('\n', stderr);
    std::string text = index == alteration_index && alteration_kind == "value" ? fake_altered_value(index)
                                                                               : fake_dump_value(index);
    std::fprintf(stderr, "%s ", text.c_str());
    if (index % 20 == 0) std::fputc('\n', stderr);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

int parent_threads() {
  std::string path = "/proc/" + std::to_string(getppid()) + "/status";
  FILE *status = std::fopen(path.c_str(), "r");
  int threads = -1;
  char line[256];
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
  if (status) std::fclose(status);
  return threads;
}

std::string allowed_processors() {
  FILE *status = std::fopen("/proc/self/status", "r");
  std::string list = "?";
  char line[4096];
  while (status && std::fgets(line, sizeof line, status)) {
    char value[4096];
    if (std::sscanf(line, "Cpus_allowed_list: %4095s", value) == 1) list = value;
  }
  if (status) std::fclose(status);
  return list;
}

// Waits for GATE.N, N the launches the record holds so far.
void pass_gate(const std::string &gate, const std::string &record) {
  int launch = 0;
  if (FILE *file = std::fopen(record.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, file))
      if (std::strncmp(line, "pid=", 4) == 0) launch++;
    std::fclose(file);
  }
  const std::string path = gate + "." + std::to_string(launch);
  for (int wait = 0; wait < 6000; wait++) {
    if (access(path.c_str(), F_OK) == 0) return;
    usleep(10000);
  }
  if (FILE *file = std::fopen(record.c_str(), "a")) {
    std::fprintf(file, "gave-up=%d\n", launch);
    std::fclose(file);
  }
}

void record_run(const std::string &path) {
  FILE *record = std::fopen(path.c_str(), "a");
  if (!record) return;
  std::fprintf(record,
               "pid=%d runner_threads=%d OMP_NUM_THREADS=%s OMP_PROC_BIND=%s OMP_PLACES=%s GOMP_CPU_AFFINITY=%s "
               "cpus=%s\n",
               (int)getpid(), parent_threads(), setting("OMP_NUM_THREADS", "-").c_str(),
               setting("OMP_PROC_BIND", "-").c_str(), setting("OMP_PLACES", "-").c_str(),
               setting("GOMP_CPU_AFFINITY", "-").c_str(), allowed_processors().c_str());
  std::fclose(record);
}

int main(int argc, char **argv) {
  std::string behaviour = setting("SORVANTEL_FAKE_BEHAVIOUR", "time");
  if (behaviour == "fail") {
    std::fputs(setting("SORVANTEL_FAKE_MESSAGE", "failed").c_str(), stderr);
    return 1;
  }
  if (behaviour == "signal") {
    raise(SIGUSR1);
    return 0;
  }
  if (behaviour == "hang") {
    for (;;) pause();
  }
  if (behaviour == "closed-hang") {
    close(1);
    close(2);
    for (;;) pause();
  }
  if (behaviour == "spawn-hang") {
    pid_t child = fork();
    if (child == 0)
      for (;;) pause();
    std::printf("%d\n", (int)child);
    std::fflush(stdout);
    for (;;) pause();
  }
  if (behaviour == "arguments") {
    std::printf("%d\n", argc);
    for (int i = 0; i < argc; i++) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (behaviour == "environment") {
    const char *value = std::getenv(setting("SORVANTEL_FAKE_VARIABLE", "HOME").c_str());
    std::printf("%s", value ? value : "(unset)");
    return 0;
  }
  if (behaviour == "chatter") {
    long bytes = std::atol(setting("SORVANTEL_FAKE_BYTES", "0").c_str());
    std::string piece(4096, 'x');
    for (long written = 0; written < bytes; written += (long)piece.size()) {
      size_t size = (size_t)std::min<long>((long)piece.size(), bytes - written);
      if (write(2, piece.data(), size) < 0 || write(1, piece.data(), size) < 0) return 3;
    }
    return 0;
  }
  if (behaviour == "endless") {
    std::string text = setting("SORVANTEL_FAKE_STDOUT", "1.00 ");
    while (write(1, text.data(), text.size()) > 0) {
    }
    return 0;
  }
#ifndef FAKE_TIME_FACTOR
#define FAKE_TIME_FACTOR 1
#endif
  if (behaviour == "noisy") {
    std::mt19937_64 generator(std::random_device{}());
    double noise = std::atof(setting("SORVANTEL_FAKE_NOISE", "0").c_str());
    double seconds = std::atof(setting("SORVANTEL_FAKE_SECONDS", "0.01").c_str()) * FAKE_TIME_FACTOR *
                     (1.0 + noise * std::uniform_real_distribution<double>(-1.0, 1.0)(generator));
    std::printf("%.6f\n", seconds);
    return 0;
  }
  if (behaviour == "sequence") {
    std::vector<double> factors;
    std::string list = setting("SORVANTEL_FAKE_SEQUENCE", "1");
    for (size_t start = 0; start <= list.size();) {
      size_t comma = std::min(list.find(',', start), list.size());
      factors.push_back(std::atof(list.substr(start, comma - start).c_str()));
      start = comma + 1;
    }
    FILE *counter = std::fopen(setting("SORVANTEL_FAKE_COUNTER", "").c_str(), "a+");
    if (!counter) return 3;
    std::fseek(counter, 0, SEEK_END);
    long index = std::ftell(counter);
    std::fputc('.', counter);
    std::fclose(counter);
    std::printf("%.6f\n", std::atof(setting("SORVANTEL_FAKE_SECONDS", "0.01").c_str()) * FAKE_TIME_FACTOR *
                              factors[(size_t)index % factors.size()]);
    return 0;
  }
  std::string record = setting("SORVANTEL_FAKE_RECORD", "");
  std::string leave = setting("SORVANTEL_FAKE_LEAVE", "");
  if (!leave.empty()) {
    // The program goes on once what it leaves has closed what it closes.
    int ready[2];
    if (pipe(ready) != 0) return 4;
    pid_t left = fork();
    if (left == 0) {
      if (leave == "setsid") setsid();
      if (leave != "holding") {
        close(0);
        close(1);
        close(2);
      }
      close(ready[0]);
      close(ready[1]);
      for (;;) pause();
    }
    close(ready[1]);
    char ignored;
    while (read(ready[0], &ignored, 1) > 0) {
    }
    close(ready[0]);
    if (FILE *file = std::fopen(record.c_str(), "a")) {
      std::fprintf(file, "left=%d\n", (int)left);
      std::fclose(file);
    }
  }
  if (!record.empty()) {
    std::string gate = setting("SORVANTEL_FAKE_GATE", "");
    if (!gate.empty()) pass_gate(gate, record);
    record_run(record);
    if (setting("SORVANTEL_FAKE_HANG_TEAM", "") == setting("OMP_NUM_THREADS", "-"))
      for (;;) pause();
  }
  std::fputs(setting("SORVANTEL_FAKE_STDOUT", "0.012345\n").c_str(), stdout);
  if (argc > 42 && argv[0][0] == '\0') write_dump(std::atol(setting("SORVANTEL_FAKE_VALUES", "1000").c_str()));
  return 0;
}
