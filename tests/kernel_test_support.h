// What every kernel test needs: arrays from the suite's allocator, filled with
// hashed values that have no structure a kernel could lean on, a bit-for-bit
// comparison that names the first differing element, and the team sizes a
// kernel is run at.
//
// A kernel test includes its program's source with main renamed, computes the
// expected arrays once with the defining loop nest, then runs the fast kernel
// from the same inputs at each team size:
//
//   for_each_team([&](int team) {
//     copy(kernel_C, input_C);
//     kernel_scaleprod(..., *kernel_C, ...);
//     EXPECT_TRUE(bitwise_equal(*kernel_C, *expected_C));
//   });
#ifndef SORVANTEL_TESTS_KERNEL_TEST_SUPPORT_H
#define SORVANTEL_TESTS_KERNEL_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "sorvantel.h"

namespace kernel_test {

struct FreeDeleter {
  void operator()(void *block) const { std::free(block); }
};

// One array of the fixed-extent type Array (e.g. double[1024][1024]), from
// sorvantel_alloc_data like the program's own, released with free.
template <class Array>
using ArrayPointer = std::unique_ptr<Array, FreeDeleter>;

template <class Array>
using Element = std::remove_all_extents_t<Array>;

template <class Array>
constexpr std::size_t element_count() {
  return sizeof(Array) / sizeof(Element<Array>);
}

template <class Array>
ArrayPointer<Array> allocate() {
  return ArrayPointer<Array>(
      static_cast<Array *>(sorvantel_alloc_data((unsigned long long)element_count<Array>(), sizeof(Element<Array>))));
}

// The first element of an array of any rank, as a flat pointer.
template <class Array>
Element<Array> *elements(Array &array) {
  return reinterpret_cast<Element<Array> *>(&array);
}
template <class Array>
const Element<Array> *elements(const Array &array) {
  return reinterpret_cast<const Element<Array> *>(&array);
}

template <class Array>
void copy(Array &target, const Array &source) {
  std::memcpy(&target, &source, sizeof(Array));
}

inline std::uint64_t mixed_bits(std::uint64_t seed, std::uint64_t index) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + index;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A value in [-1, 1) with a full 53-bit mantissa from a mixing hash of
// (seed, index): mixed signs, no structure.
inline double hashed_value(std::uint64_t seed, std::uint64_t index) {
  return (double)(mixed_bits(seed, index) >> 11) * 0x1.0p-52 - 1.0;
}

// An integer in [low, high], from the same hash.
inline int hashed_int(std::uint64_t seed, std::uint64_t index, int low, int high) {
  std::uint64_t span = (std::uint64_t)((long long)high - (long long)low) + 1;
  return (int)((long long)low + (long long)(mixed_bits(seed, index) % span));
}

// Fills the whole extent, so a kernel that reads or writes outside its sizes
// gives a different result from the loop nest. Values are offset + scale*h
// with h hashed in [-1, 1).
template <class Array>
void fill_hashed(Array &array, std::uint64_t seed, double scale = 1.0, double offset = 0.0) {
  static_assert(std::is_same_v<Element<Array>, double>, "fill_hashed fills double arrays; use fill_hashed_ints");
  double *values = elements(array);
  for (std::size_t i = 0; i < element_count<Array>(); i++) values[i] = offset + scale * hashed_value(seed, i);
}

template <class Array>
void fill_hashed_ints(Array &array, std::uint64_t seed, int low, int high) {
  static_assert(std::is_same_v<Element<Array>, int>, "fill_hashed_ints fills int arrays");
  int *values = elements(array);
  for (std::size_t i = 0; i < element_count<Array>(); i++) values[i] = hashed_int(seed, i, low, high);
}

// The index of an element of Array as "[i][j]...", from its flat position.
template <class Array>
std::string index_text(std::size_t position) {
  std::vector<std::size_t> extents;
  using Type = std::remove_cv_t<Array>;
  if constexpr (std::rank_v<Type> >= 1) extents.push_back(std::extent_v<Type, 0>);
  if constexpr (std::rank_v<Type> >= 2) extents.push_back(std::extent_v<Type, 1>);
  if constexpr (std::rank_v<Type> >= 3) extents.push_back(std::extent_v<Type, 2>);
  if constexpr (std::rank_v<Type> >= 4) extents.push_back(std::extent_v<Type, 3>);
  std::vector<std::size_t> index(extents.size());
  for (std::size_t d = extents.size(); d-- > 0;) {
    index[d] = position % extents[d];
    position /= extents[d];
  }
  std::string text;
  for (std::size_t value : index) text += "[" + std::to_string(value) + "]";
  return text;
}

// Success when both arrays hold the same bits everywhere (a NaN equals a NaN
// with the same bits, and -0.0 differs from 0.0); otherwise names the first
// differing element with both values.
template <class Array>
::testing::AssertionResult bitwise_equal(const Array &kernel, const Array &expected, const char *name = "element") {
  if (std::memcmp(&kernel, &expected, sizeof(Array)) == 0) return ::testing::AssertionSuccess();
  using Value = Element<Array>;
  const Value *got = elements(kernel);
  const Value *want = elements(expected);
  for (std::size_t i = 0; i < element_count<Array>(); i++) {
    if (std::memcmp(&got[i], &want[i], sizeof(Value)) == 0) continue;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "first difference at " << name << index_text<Array>(i) << ": kernel ";
    if constexpr (std::is_floating_point_v<Value>)
      failure << ::testing::PrintToString(got[i]) << " (" << std::hexfloat << got[i] << std::defaultfloat
              << "), loop nest " << ::testing::PrintToString(want[i]) << " (" << std::hexfloat << want[i]
              << std::defaultfloat << ")";
    else
      failure << got[i] << ", loop nest " << want[i];
    return failure;
  }
  return ::testing::AssertionSuccess();
}

// 1, 2, 3, 7 and one more than the processors (at least 16): teams that
// divide rows evenly and unevenly, and more threads than cores.
inline std::vector<int> team_sizes() { return {1, 2, 3, 7, std::max(16, omp_get_num_procs() + 1)}; }

// Runs body(team) with the OpenMP default team set to each of team_sizes(),
// every failure traced with its team size; the default is restored after.
inline void for_each_team(const std::function<void(int)> &body) {
  const int default_team = omp_get_max_threads();
  for (int team : team_sizes()) {
    SCOPED_TRACE(::testing::Message() << "team of " << team);
    omp_set_num_threads(team);
    body(team);
  }
  omp_set_num_threads(default_team);
}

// How many allocations (malloc, calloc, realloc, posix_memalign,
// aligned_alloc, operator new) the test's own code made while body ran,
// from any thread (tests/allocation_counter.cpp).
long allocations_during(const std::function<void()> &body);

// Runs body(team) at teams of 1 thread, 3 (or fewer) and every thread that a
// TeamScratch made now prepares for (omp_get_max_threads()), and expects no
// allocation in any of those calls: a kernel takes all its memory from the
// scratch made in main.
inline void expect_no_allocation_in_kernel(const std::function<void(int)> &body) {
  const int default_team = omp_get_max_threads();
  for (int team : {1, std::min(3, default_team), default_team}) {
    SCOPED_TRACE(::testing::Message() << "team of " << team);
    omp_set_num_threads(team);
    EXPECT_EQ(allocations_during([&] { body(team); }), 0);
  }
  omp_set_num_threads(default_team);
}

}  // namespace kernel_test

#endif
