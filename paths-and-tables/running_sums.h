// Running sums of 32-bit integers eight at a time, for the integer kernels
// of paths-and-tables/. Integer addition gives the same sum in any order, so
// the running sums of a group of eight may be formed by three shifted
// additions inside a vector. The arithmetic is unsigned: it wraps as the
// 32-bit sums of the loop nests do, without overflow being undefined.
#ifndef SORVANTEL_RUNNING_SUMS_H
#define SORVANTEL_RUNNING_SUMS_H

#include <cstring>

#include "sorvantel_simd.h"

namespace running_sums {

using lanes8 = simd::uints<8>;

// group[w] becomes before + group[0] + ... + group[w]; returns the last.
inline unsigned add_running_sums(lanes8 &group, unsigned before) {
  const lanes8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
  group += __builtin_shufflevector(zero, group, 0, 8, 9, 10, 11, 12, 13, 14);
  group += __builtin_shufflevector(zero, group, 0, 1, 8, 9, 10, 11, 12, 13);
  group += __builtin_shufflevector(zero, group, 0, 1, 2, 3, 8, 9, 10, 11);
  group += before;
  return group[7];
}

}  // namespace running_sums

#endif
