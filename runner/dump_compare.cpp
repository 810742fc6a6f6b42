/*
 * Cuts two dumps into items as their chunks arrive and compares the items pairwise from the front.
 * Each side has its own unfinished value, position and queue; feed appends to one side, then
 * removes equal pairs until a queue is empty, a pair differs or both dumps have ended. A size of 0
 * ends a side, and whatever is fed to that side later is ignored.
 */
#include "dump_compare.h"

#include "text_format.h"

namespace sorvantel {

std::string DumpItem::describe() const {
  if (kind == Kind::line_break) return "line break";
  if (kind == Kind::end_of_dump) return "end of dump";
  // Shown on a terminal: bytes that are not printable ASCII are escaped.
  std::string quoted = "\"" + terminal_safe(text, true) + "\"";
  return unterminated ? quoted + " (no space after it)" : quoted;
}

void DumpComparer::Side::emit(DumpItem::Kind kind, bool unterminated) {
  DumpItem item;
  item.kind = kind;
  item.unterminated = unterminated;
  // Copied before the counters move, so the item carries the place where it starts. For a value,
  // the swap below also leaves the side's text empty for the next one.
  item.position = position;
  if (kind == DumpItem::Kind::value) {
    item.text.swap(value);
    position.value_index++;
    position.column++;
  } else if (kind == DumpItem::Kind::line_break) {
    position.line++;
    position.column = 1;
  }
  items.push_back(std::move(item));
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
    if (!fed.value.empty()) fed.emit(DumpItem::Kind::value, true);
    fed.emit(DumpItem::Kind::end_of_dump, false);
    fed.finished = true;
  }
  for (size_t i = 0; i < size; i++) {
    if (data[i] == ' ') {
      // A space ends a value even when no text precedes it: two spaces in a row give an empty
      // value, which differs from a dump with one space.
      fed.emit(DumpItem::Kind::value, false);
    } else if (data[i] == '\n') {
      if (!fed.value.empty()) fed.emit(DumpItem::Kind::value, true);
      fed.emit(DumpItem::Kind::line_break, false);
    } else {
      // Longer than any printed number: cut, so that an endless value is
      // never held whole (it differs from the other side's all the same).
      if (fed.value.size() == longest_dump_value) fed.emit(DumpItem::Kind::value, true);
      fed.value += data[i];
    }
  }
  auto &left_items = sides_[0].items;
  auto &right_items = sides_[1].items;
  while (!decided() && !left_items.empty() && !right_items.empty()) {
    const DumpItem &left = left_items.front();
    const DumpItem &right = right_items.front();
    if (!(left == right)) {
      difference_ = {true, left.position, left.describe(), right.describe()};
      return;
    }
    if (left.kind == DumpItem::Kind::end_of_dump) both_ended_ = true;
    left_items.pop_front();
    right_items.pop_front();
  }
}

}  // namespace sorvantel
