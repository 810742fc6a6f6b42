// The measurement runtime, tested in child processes: its failures end the
// process, and OpenMP is only started in children, so every fork starts from
// a parent without a thread pool.
#include <errno.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "sorvantel.h"

// The runtime's calls into the C library, wrapped at link time
// (-Wl,--wrap=...), so that a test can see what was asked and make it fail.
namespace wrapped {
size_t last_bytes = 0;
size_t last_alignment = 0;
size_t last_calloc_count = 0;
size_t last_calloc_size = 0;
enum class AllocationFailure { none, status_only, null_only } allocation_failure = AllocationFailure::none;
bool clock_fails = false;
bool calloc_fails = false;
// The flush buffer's resident size: the process's resident pages right after
// calloc returned it and right before it is freed, and the order of the
// runtime's calls ('c' calloc, 'f' free of that buffer, 't' clock reading).
const size_t flush_count = 4194560;
void *flush_block = nullptr;
long resident_after_calloc = -1;
long resident_before_free = -1;
std::string calls;

long resident_pages() {
  long size = 0, resident = -1;
  if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    std::fclose(statm);
  }
  return resident;
}
}  // namespace wrapped

extern "C" {
int __real_posix_memalign(void **block, size_t alignment, size_t bytes);
int __real_gettimeofday(struct timeval *reading, void *zone);
void *__real_calloc(size_t count, size_t size);
void __real_free(void *block);

int __wrap_posix_memalign(void **block, size_t alignment, size_t bytes) {
  wrapped::last_bytes = bytes;
  wrapped::last_alignment = alignment;
  switch (wrapped::allocation_failure) {
    case wrapped::AllocationFailure::status_only: {
      int status = __real_posix_memalign(block, alignment, bytes);
      return status == 0 ? ENOMEM : status;  // a block, but a failing status
    }
    case wrapped::AllocationFailure::null_only:
      *block = nullptr;  // success claimed, no block
      return 0;
    case wrapped::AllocationFailure::none:
      break;
  }
  return __real_posix_memalign(block, alignment, bytes);
}

int __wrap_gettimeofday(struct timeval *reading, void *zone) {
  wrapped::calls += 't';
  if (wrapped::clock_fails) return -1;
  return __real_gettimeofday(reading, zone);
}

void *__wrap_calloc(size_t count, size_t size) {
  wrapped::last_calloc_count = count;
  wrapped::last_calloc_size = size;
  if (wrapped::calloc_fails) return nullptr;
  void *block = __real_calloc(count, size);
  if (count == wrapped::flush_count) {
    wrapped::flush_block = block;
    wrapped::resident_after_calloc = wrapped::resident_pages();
    wrapped::calls += 'c';
  }
  return block;
}

void __wrap_free(void *block) {
  if (block != nullptr && block == wrapped::flush_block) {
    wrapped::resident_before_free = wrapped::resident_pages();
    wrapped::flush_block = nullptr;
    wrapped::calls += 'f';
  }
  __real_free(block);
}
}

namespace {

struct ChildOutcome {
  bool exited = false;
  int exit_status = -1;
  std::string out;
  std::string err;
};

std::string read_all(FILE *file) {
  std::string text;
  std::rewind(file);
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

// Runs body in a child process with stdout and stderr captured; the child
// ends with exit(0) (flushing stdio) unless body ends it first.
ChildOutcome run_in_child(const std::function<void()> &body) {
  FILE *out = std::tmpfile();
  FILE *err = std::tmpfile();
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    body();
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ChildOutcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.exit_status = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.out = read_all(out);
  outcome.err = read_all(err);
  return outcome;
}

const std::string allocation_message = "[Sorvantel] posix_memalign: cannot allocate memory";

TEST(Allocator, BlocksAreAlignedAndSizedByTheSixtyFourBitProduct) {
  struct Request {
    unsigned long long count;
    int element_size;
    size_t bytes;
  };
  const std::vector<Request> requests = {
      {1048576, 8, 8388608}, {1, 8, 8}, {3, 4, 12}, {1000, 4, 4000}, {0, 8, 0},
      // Beyond 32 bits: the product must not be formed in int.
      {(1ULL << 29) + 1, 8, ((1ULL << 29) + 1) * 8},
  };
  for (const Request &request : requests) {
    void *block = sorvantel_alloc_data(request.count, request.element_size);
    EXPECT_EQ(wrapped::last_bytes, request.bytes) << request.count << " x " << request.element_size;
    EXPECT_EQ(wrapped::last_alignment, 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    std::free(block);
  }
}

TEST(Allocator, FailureWritesTheMessageWithoutNewlineAndExitsWithOne) {
  struct Case {
    const char *name;
    unsigned long long count;
    int element_size;
    wrapped::AllocationFailure failure;
  };
  const std::vector<Case> cases = {
      {"more than the address space", 1ULL << 60, 8, wrapped::AllocationFailure::none},
      {"negative size widened with its sign", 1, -1, wrapped::AllocationFailure::none},
      {"product beyond 64 bits", 1ULL << 62, 8, wrapped::AllocationFailure::none},
      {"failing status with a block", 16, 8, wrapped::AllocationFailure::status_only},
      {"success without a block", 16, 8, wrapped::AllocationFailure::null_only},
  };
  for (const Case &c : cases) {
    ChildOutcome outcome = run_in_child([&] {
      wrapped::allocation_failure = c.failure;
      sorvantel_alloc_data(c.count, c.element_size);
      std::printf("returned");
    });
    EXPECT_TRUE(outcome.exited) << c.name;
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    EXPECT_EQ(outcome.err, allocation_message) << c.name;
    EXPECT_EQ(outcome.err.size(), 50u) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
  }
}

TEST(Timer, PrintWithoutStartAndStopIsZero) {
  ChildOutcome outcome = run_in_child([] { sorvantel_timer_print(); });
  EXPECT_EQ(outcome.out, "0.000000\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(Timer, StartStopPrintMeasuresTheInterval) {
  ChildOutcome outcome = run_in_child([] {
    sorvantel_timer_start();
    usleep(20000);
    sorvantel_timer_stop();
    sorvantel_timer_print();
    std::fprintf(stderr, "%d", sorvantel_t_start > 1.0e9 && sorvantel_t_end >= sorvantel_t_start + 0.02);
  });
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex("[0-9]+\\.[0-9]{6}\n"))) << outcome.out;
  EXPECT_EQ(outcome.err, "1");
}

TEST(Timer, ClockFailureIsReportedOnStandardOutputAndTheRunGoesOn) {
  ChildOutcome outcome = run_in_child([] {
    wrapped::clock_fails = true;
    sorvantel_timer_start();
    sorvantel_timer_stop();
    sorvantel_timer_print();
  });
  // Both readings come back as the zeroed structure: a zero interval, on the
  // same line as the messages.
  EXPECT_EQ(outcome.out, "Error return from gettimeofday: -1Error return from gettimeofday: -10.000000\n");
  EXPECT_EQ(outcome.exit_status, 0);
}

TEST(Flush, SumsToZeroAtEveryTeamSize) {
  for (int team : {1, 2, 3, 16}) {
    ChildOutcome outcome = run_in_child([team] {
      omp_set_num_threads(team);
      sorvantel_flush_cache();
      std::printf("%zu %zu", wrapped::last_calloc_count, wrapped::last_calloc_size);
    });
    EXPECT_EQ(outcome.exit_status, 0) << team;
    EXPECT_EQ(outcome.err, "") << team;
    EXPECT_EQ(outcome.out, "4194560 8") << team;
  }
}

// The timer's start wakes the team together after the flush: every thread
// of the region's team takes part in the hand-shake, whatever team the
// region gets (a dynamic team too), so it returns at every team size; a
// hang ends the child by its alarm.
TEST(Timer, StartReturnsAtEveryTeamTheRegionGets) {
  struct Setting {
    int team;
    bool dynamic;
  };
  for (Setting setting : {Setting{1, false}, Setting{2, false}, Setting{3, false}, Setting{16, false},
                          Setting{16, true}}) {
    ChildOutcome outcome = run_in_child([setting] {
      alarm(20);
      omp_set_dynamic(setting.dynamic);
      omp_set_num_threads(setting.team);
      for (int round = 0; round < 3; round++) sorvantel_timer_start();
      std::printf("started");
    });
    EXPECT_EQ(outcome.exit_status, 0) << setting.team;
    EXPECT_EQ(outcome.out, "started") << setting.team;
  }
}

// Summing calloc's fresh pages as they are would read the kernel's one zero
// page and evict nothing; a flush that evicts has made every page of its
// buffer resident by the time it frees it, at every team size. It is over
// before the start reading is taken.
TEST(Flush, TouchesEveryPageOfItsBufferBeforeTheStartReading) {
  for (int team : {1, 3}) {
    ChildOutcome outcome = run_in_child([team] {
      omp_set_num_threads(team);
      sorvantel_timer_start();
      long grown_kib = (wrapped::resident_before_free - wrapped::resident_after_calloc) * (sysconf(_SC_PAGESIZE) / 1024);
      std::printf("%s %ld", wrapped::calls.c_str(), grown_kib);
    });
    ASSERT_EQ(outcome.exit_status, 0) << team;
    char calls[16] = {};
    long grown_kib = 0;
    ASSERT_EQ(std::sscanf(outcome.out.c_str(), "%15s %ld", calls, &grown_kib), 2) << outcome.out;
    EXPECT_STREQ(calls, "cft") << team;
    // The buffer is 32770 KiB; the rest of the process may shrink a little
    // meanwhile, never by a whole buffer.
    EXPECT_GE(grown_kib, 32000) << team;
    EXPECT_LE(grown_kib, 32770 + 4096) << team;
  }
}

TEST(Flush, CallocFailureEndsTheRunWithAMessage) {
  ChildOutcome outcome = run_in_child([] {
    wrapped::calloc_fails = true;
    sorvantel_timer_start();
    std::printf("timed");
  });
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.err, "[Sorvantel] calloc: cannot allocate memory");
  EXPECT_EQ(outcome.out, "");
}

TEST(StaticBlock, MatchesTheOpenMPStaticSchedule) {
  // For each loop length and team, every thread's block from
  // sorvantel_static_block must be the iterations that a worksharing loop
  // with schedule(static) hands that thread.
  ChildOutcome outcome = run_in_child([] {
    for (int n : {0, 1, 5, 15, 16, 17, 1024, 1031})
      for (int team : {1, 3, 7, 16}) {
        std::vector<int> owner_by_schedule(n, -1), owner_by_block(n, -1);
#pragma omp parallel num_threads(team)
        {
          int thread = omp_get_thread_num();
#pragma omp for schedule(static)
          for (int i = 0; i < n; i++) owner_by_schedule[i] = thread;
          int begin, end;
          sorvantel_static_block(n, &begin, &end);
          for (int i = begin; i < end; i++) owner_by_block[i] = thread;
        }
        if (owner_by_block != owner_by_schedule) std::printf("n=%d team=%d differs\n", n, team);
      }
  });
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.exit_status, 0);
}

TEST(DumpTrigger, NeedsMoreThanFortyTwoArgumentsAndAnEmptyProgramName) {
  struct Case {
    int argc;
    const char *program_name;
    bool dumps;
  };
  const std::vector<Case> cases = {
      {43, "", true}, {44, "", true}, {42, "", false}, {1, "", false}, {43, "scaleprod", false}, {100, "x", false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> storage(c.argc, "1");
    storage[0] = c.program_name;
    std::vector<char *> argv;
    for (std::string &argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(sorvantel_dump_requested(c.argc, argv.data()), c.dumps) << c.argc << " '" << c.program_name << "'";
  }
}

TEST(DumpFormat, LineBreaksAfterIndexZeroAndEveryTwentiethAndBufferingKeepsTheBytes) {
  auto write_values = [] {
    for (int e = 0; e < 45; e++) sorvantel_dump_double(e == 3 ? -0.0 : e * 0.5, e);
    sorvantel_dump_int(-7, 45);
    sorvantel_dump_double(-std::nan(""), 46);
    sorvantel_dump_closing_newline();
  };
  std::string expected = "0.00 \n";
  for (int e = 1; e < 45; e++) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.2lf ", e == 3 ? -0.0 : e * 0.5);
    expected += text;
    if (e % 20 == 0) expected += '\n';
  }
  expected += "-7 -nan \n";
  ChildOutcome unbuffered = run_in_child(write_values);
  ChildOutcome buffered = run_in_child([&] {
    sorvantel_dump_begin();
    write_values();
    sorvantel_dump_end();
  });
  EXPECT_EQ(unbuffered.err, expected);
  EXPECT_EQ(buffered.err, expected);
  EXPECT_NE(expected.find("0.50 1.00 -0.00 "), std::string::npos);
}

}  // namespace
