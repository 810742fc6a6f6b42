// Side-by-side comparison of two dumps as they stream in: each is cut into
// items (a value's text up to its space, a line break), and the first item
// that differs is reported with its position. Only the items that one side is
// ahead of the other are held, never a whole dump.
#ifndef SORVANTEL_RUNNER_DUMP_COMPARE_H
#define SORVANTEL_RUNNER_DUMP_COMPARE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "digest.h"

namespace sorvantel {

// Where an item sits in a dump. value_index counts the values before it (the
// first value has index 0, the same number the line-break rule uses); line
// and column are 1-based, column counting values within the line.
struct DumpPosition {
  uint64_t value_index = 0;
  uint64_t line = 1;
  uint64_t column = 1;
};

struct DumpDifference {
  bool found = false;
  DumpPosition position;  // of the left item
  // Each item as "\"1.00\"", "line break", "end of dump" or "\"1.00\" (no
  // space after it)"; a byte that is not printable ASCII as \xHH, a quote or
  // backslash escaped.
  std::string left_text;
  std::string right_text;
  // "first difference at value 12 (line 1, column 13): LEFT \"1.00\", RIGHT \"2.00\""
  std::string describe(const std::string &left_name, const std::string &right_name) const;
};

class DumpComparer {
 public:
  // Feeds side 0 (left) or 1 (right); size 0: that side's dump ended. A
  // value's text longer than any printed number is cut into several, never
  // held whole.
  void feed(int side, const char *data, size_t size);
  // Items of a side still waiting for the other side.
  size_t pending(int side) const { return sides_[side].items.size(); }
  bool finished(int side) const { return sides_[side].finished; }
  // A difference was found, or both dumps ended equal.
  bool decided() const { return difference_.found || both_ended_; }
  const DumpDifference &difference() const { return difference_; }

 private:
  // An item is its bytes: a value's text and its space (none when the value
  // ended otherwise), "\n" for a line break, "" for the end of the dump. A
  // value's text holds neither a space nor a newline, so two items are the
  // same exactly when their bytes are.
  struct Item {
    std::string bytes;
    DumpPosition position;
  };
  // One dump cut into items, which wait until the other side's are there.
  struct Side {
    std::deque<Item> items;
    std::string value;  // the value being read
    DumpPosition position;
    bool finished = false;
    void emit(std::string bytes);
  };

  Side sides_[2];
  DumpDifference difference_;
  bool both_ended_ = false;
};

}  // namespace sorvantel

#endif
