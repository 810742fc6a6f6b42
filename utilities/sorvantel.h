// The measurement runtime compiled into every Sorvantel program: an aligned
// allocator, the cache flush that runs before each measurement, the wall-clock
// timer, and the small pieces of the program frame that every program shares
// (the dump trigger and the dump's value and line-break formatting).
#ifndef SORVANTEL_H
#define SORVANTEL_H

#include <cstdio>

// Wall-clock readings in seconds at the start and the stop mark; zero until set.
extern double sorvantel_t_start;
extern double sorvantel_t_end;

// A 32-byte-aligned block of element_count * element_size bytes (product in
// 64 bits). Ends the process with a message and exit status 1 when the block
// cannot be had. The caller releases it with free().
void *sorvantel_alloc_data(unsigned long long element_count, int element_size);

// Streams a zero-filled 32770 KiB buffer through the whole thread team: the
// team writes its zeros, then sums it (the sum is checked to be at most 10).
void sorvantel_flush_cache(void);
void sorvantel_prepare_instruments(void);

void sorvantel_timer_start(void);
void sorvantel_timer_stop(void);
// Writes the elapsed seconds (stop minus start) as "%0.6f\n" to standard output.
void sorvantel_timer_print(void);

// The dump trigger: more than 42 arguments and an empty program name. argc is
// tested first; argv[0] is looked at only when argc is greater than 42.
bool sorvantel_dump_requested(int argc, char **argv);

// Standard error is unbuffered; a dump of millions of values would otherwise
// cost one system call per value. Between these two calls it is fully
// buffered in a static buffer: the bytes written are the same.
void sorvantel_dump_begin(void);
void sorvantel_dump_end(void);

// The text "%0.2lf " gives value (the C library's exact decimal rounding, ties
// to even), written into text without a terminating zero; returns its
// length, or 0 for the values left to the C library: NaN, the infinities
// and magnitudes of 10^15 and more. A dump holds millions of values, and
// formatting them here takes a fraction of the C library's time.
int sorvantel_format_hundredths(double value, char *text);

// One dumped double, "%0.2lf " on standard error.
void sorvantel_dump_value(double value);

// One dumped value followed by its space, then the line-break rule: a newline
// when the value's line-break index is a multiple of 20 (0 included).
inline void sorvantel_dump_double(double value, int line_break_index) {
  sorvantel_dump_value(value);
  if (line_break_index % 20 == 0) std::fputc('\n', stderr);
}

inline void sorvantel_dump_int(int value, int line_break_index) {
  std::fprintf(stderr, "%d ", value);
  if (line_break_index % 20 == 0) std::fputc('\n', stderr);
}

// Interleaved arrays: the values of one group (one element of each array at
// a position) without the line-break rule, which sorvantel_dump_line_break
// then applies once after the group.
inline void sorvantel_dump_double_in_group(double value) { sorvantel_dump_value(value); }
inline void sorvantel_dump_line_break(int line_break_index) {
  if (line_break_index % 20 == 0) std::fputc('\n', stderr);
}

// The closing newline after the last value of a dump.
inline void sorvantel_dump_closing_newline(void) { std::fputc('\n', stderr); }

// The block of iterations [begin, end) of a loop of n iterations that the
// static schedule (no chunk size) gives the calling thread of the current team:
// q = n / T, r = n % T; threads below r run q + 1 iterations, the others q.
// Kernels that block their share of a worksharing loop use it to get exactly
// the rows the static schedule would hand them.
void sorvantel_static_block(int n, int *begin, int *end);

#endif
