// The flush check below must hold in every build, whatever NDEBUG says.
#undef NDEBUG

#include "sorvantel.h"
#include "sorvantel_team_barrier.h"

#include <omp.h>
#include <sys/time.h>

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

double sorvantel_t_start = 0.0;
double sorvantel_t_end = 0.0;

static double rtclock(void) {
  // Zero-initialised, so a failed call still returns a defined reading.
  struct timeval reading {};
  int status = gettimeofday(&reading, nullptr);
  if (status != 0) std::printf("Error return from gettimeofday: %d", status);
  return (double)reading.tv_sec + (double)reading.tv_usec * 1.0e-6;
}

[[noreturn]] static void fail_allocation(const char *message) {
  std::fputs(message, stderr);
  std::exit(1);
}

static void *xmalloc(size_t bytes) {
  void *block = nullptr;
  int status = posix_memalign(&block, 32, bytes);
  if (block == nullptr || status != 0)
    fail_allocation("[Sorvantel] posix_memalign: cannot allocate memory");
  return block;
}

void *sorvantel_alloc_data(unsigned long long element_count, int element_size) {
  // The element size is widened with its sign. A product that does not fit in
  // 64 bits is a request no machine can satisfy; letting it wrap would hand
  // back a block far smaller than the caller asked for.
  uint64_t bytes;
  if (__builtin_mul_overflow((uint64_t)element_count, (uint64_t)(int64_t)element_size, &bytes))
    fail_allocation("[Sorvantel] posix_memalign: cannot allocate memory");
  return xmalloc((size_t)bytes);
}

void sorvantel_flush_cache(void) {
  int element_count = 4194560;  // 33556480 bytes, 32770 KiB
  double *flush = (double *)std::calloc(element_count, sizeof(double));
  if (flush == nullptr) fail_allocation("[Sorvantel] calloc: cannot allocate memory");
  // Linux hands out calloc's large blocks as fresh pages that all map its one
  // shared zero page: summing them as they are reads the same few kilobytes
  // over and over and evicts nothing. So the team first writes the zeros
  // itself, each thread its own static block, which gives every page a frame
  // of its own, and then sums the blocks it wrote: 32770 KiB written and read
  // through the caches, pushing the program's initialised arrays out. The
  // empty asm hides where the pointer came from, so that the compiler cannot
  // drop the stores as storing what calloc already holds.
  __asm__ volatile("" : "+r"(flush) : : "memory");
  double tmp = 0.0;
#pragma omp parallel
  {
#pragma omp for schedule(static)
    for (int i = 0; i < element_count; i++) flush[i] = 0.0;
#pragma omp for schedule(static) reduction(+ : tmp)
    for (int i = 0; i < element_count; i++) tmp += flush[i];
  }
  assert(tmp <= 10.0);
  std::free(flush);
}

// Brings the team's threads onto their processors together, just before the
// timer starts. Between two parallel regions an OpenMP runtime's idle threads
// spin; on a machine where other processes share some of the cores, a
// spinning thread has used up its share of its core like any busy process,
// so when the kernel's region starts it may wait a whole time slice (about 3
// ms here) for its turn, and the whole team waits for it at the region's
// end: a 0.07 ms kernel took 3.2 ms (median, 15 bound threads, three other
// cores busy). A thread that slept is run as soon as it is woken instead. So
// every thread but the first goes to sleep on a counter at once (no spin),
// the first wakes them all when all are asleep, and waits until all are
// awake; the region's end then finds them running, and the kernel's region
// starts while they still are. On a quiet machine this costs the few
// microseconds of the hand-shake, outside the timed interval.
static void wake_team_together(void) {
  TeamCounter asleep, released, awake;
#pragma omp parallel
  {
    int team = omp_get_num_threads();
    if (team > 1) {
      if (omp_get_thread_num() == 0) {
        asleep.wait_at_least(team - 1);
        released.store(1);
        awake.wait_at_least(team - 1);
      } else {
        asleep.add(1);
        released.sleep_until_at_least(1);
        awake.add(1);
      }
    }
  }
}

void sorvantel_prepare_instruments(void) {
  sorvantel_flush_cache();
  wake_team_together();
}

void sorvantel_timer_start(void) {
  sorvantel_prepare_instruments();
  sorvantel_t_start = rtclock();
}

void sorvantel_timer_stop(void) { sorvantel_t_end = rtclock(); }

void sorvantel_timer_print(void) { std::printf("%0.6f\n", sorvantel_t_end - sorvantel_t_start); }

bool sorvantel_dump_requested(int argc, char **argv) { return argc > 42 && argv[0][0] == '\0'; }

int sorvantel_format_hundredths(double value, char *text) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bool negative = (bits >> 63) != 0;
  int biased_exponent = (int)((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((1ull << 52) - 1);
  if (biased_exponent == 0x7ff || !(std::fabs(value) < 1e15)) return 0;
  // |value| = significand * 2^exponent exactly.
  std::uint64_t significand = biased_exponent == 0 ? mantissa : mantissa | (1ull << 52);
  int exponent = biased_exponent == 0 ? -1074 : biased_exponent - 1075;
  // hundredths = |value| * 100 rounded to the nearest integer, ties to even.
  std::uint64_t hundredths;
  if (exponent >= 0) {
    hundredths = (significand << exponent) * 100;  // below 10^17
  } else {
    std::uint64_t scaled = significand * 100;  // below 2^60
    int shift = -exponent;
    if (shift > 60) {
      hundredths = 0;  // |value| * 100 is below 1/2
    } else {
      hundredths = scaled >> shift;
      std::uint64_t remainder = scaled & ((1ull << shift) - 1), half = 1ull << (shift - 1);
      if (remainder > half || (remainder == half && (hundredths & 1) != 0)) hundredths++;
    }
  }
  char digits[24];
  int count = 0;
  std::uint64_t whole = hundredths / 100;
  do {
    digits[count++] = (char)('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  int length = 0;
  if (negative) text[length++] = '-';
  while (count > 0) text[length++] = digits[--count];
  text[length++] = '.';
  text[length++] = (char)('0' + hundredths % 100 / 10);
  text[length++] = (char)('0' + hundredths % 10);
  return length;
}

void sorvantel_dump_value(double value) {
  char text[32];
  int length = sorvantel_format_hundredths(value, text);
  if (length == 0) {
    std::fprintf(stderr, "%0.2lf ", value);
    return;
  }
  text[length++] = ' ';
  std::fwrite(text, 1, (size_t)length, stderr);
}

static char dump_buffer[1 << 18];

void sorvantel_dump_begin(void) { std::setvbuf(stderr, dump_buffer, _IOFBF, sizeof dump_buffer); }

void sorvantel_dump_end(void) {
  std::fflush(stderr);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void sorvantel_static_block(int n, int *begin, int *end) {
  if (n <= 0) {
    *begin = *end = 0;
    return;
  }
  int team = omp_get_num_threads();
  int thread = omp_get_thread_num();
  int q = n / team;
  int r = n % team;
  if (thread < r) {
    *begin = thread * (q + 1);
    *end = *begin + q + 1;
  } else {
    *begin = thread * q + r;
    *end = *begin + q;
  }
}
