/*
 * Cuts two byte streams into queued items and compares the queues front to front, until a pair
 * differs or both ends match. Each feed call extends one side's queue through emit, then compares
 * as many pairs as both sides have.
 */
#include "dump_compare.h"

#include <utility>

#include "text_format.h"

namespace sorvantel {

namespace {

std::string describe_item(const std::string &bytes) {
  if (bytes.empty()) return "end of dump";
  if (bytes == "\n") return "line break";
  // The bool counts as 1 in the length below, so "1.00 " is shown as "1.00" without its space.
  const bool terminated = bytes.back() == ' ';
  // Shown on a terminal: bytes that are not printable ASCII are escaped.
  std::string quoted = "\"" + terminal_safe(bytes.substr(0, bytes.size() - terminated), true) + "\"";
  return terminated ? quoted : quoted + " (no space after it)";
}

}  // namespace

void DumpComparer::Side::emit(std::string bytes) {
  const DumpPosition at = position;
  if (bytes == "\n") {
    position.line++;
    position.column = 1;
  } else if (!bytes.empty()) {
    position.value_index++;
    position.column++;
  }
  items.push_back({std::move(bytes), at});
}

std::string DumpDifference::describe(const std::string &left_name, const std::string &right_name) const {
  if (!found) return "no difference";
  return "first difference at value " + std::to_string(position.value_index) + " (line " +
         std::to_string(position.line) + ", column " + std::to_string(position.column) + "): " + left_name + " " +
         left_text + ", " + right_name + " " + right_text;
}

void DumpComparer::feed(int side, const char *data, size_t size) {
  Side &fed = sides_[side];
  if (fed.finished) return;
  if (size == 0) {
    if (!fed.value.empty()) fed.emit(std::exchange(fed.value, {}));
    fed.emit("");
    fed.finished = true;
  }
  for (size_t i = 0; i < size; i++) {
    if (data[i] == ' ') {
      // A space with no text before it still becomes an item, " ", and counts as a value.
      fed.emit(std::exchange(fed.value, {}) + ' ');
    } else if (data[i] == '\n') {
      if (!fed.value.empty()) fed.emit(std::exchange(fed.value, {}));
      fed.emit("\n");
    } else {
      // Longer than any printed number: cut, so that an endless value is
      // never held whole (it differs from the other side's all the same).
      if (fed.value.size() == longest_dump_value) fed.emit(std::exchange(fed.value, {}));
      fed.value += data[i];
    }
  }
  auto &left = sides_[0].items;
  auto &right = sides_[1].items;
  while (!decided() && !left.empty() && !right.empty()) {
    if (left.front().bytes != right.front().bytes) {
      difference_ = {true, left.front().position, describe_item(left.front().bytes),
                     describe_item(right.front().bytes)};
      return;
    }
    // The two fronts are equal here, so an empty left one means both dumps ended. It must be read
    // before the pops destroy it.
    both_ended_ = left.front().bytes.empty();
    left.pop_front();
    right.pop_front();
  }
}

}  // namespace sorvantel
