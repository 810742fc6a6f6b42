// The dump of the fake programs that the runner's tests launch: values with
// mixed signs and widths, a space after each, and the suite's line-break rule
// (a newline after every value whose index is a multiple of 20, and one at
// the end). Shared by the fake program and the tests, which rebuild the same
// dump in memory to know what the runner must find in the pipe.
#ifndef SORVANTEL_TESTS_FAKE_DUMP_H
#define SORVANTEL_TESTS_FAKE_DUMP_H

#include <cstdio>
#include <string>

inline std::string fake_dump_value(long index) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.2lf", (double)(index % 997) * 1.25 - 300.0 + (double)index * 1e-3);
  return text;
}

// The text that replaces a value when a fake program is asked to alter it.
inline std::string fake_altered_value(long index) { return fake_dump_value(index) + "1"; }

inline std::string fake_dump_text(long value_count) {
  std::string dump;
  for (long index = 0; index < value_count; index++) {
    dump += fake_dump_value(index) + " ";
    if (index % 20 == 0) dump += "\n";
  }
  return dump + "\n";
}

#endif
