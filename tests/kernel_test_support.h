// What every kernel test needs: arrays from the suite's allocator, filled with
// hashed values that have no structure a kernel could lean on, special values
// (NaN, signed zeros, infinities) planted where a kernel's arithmetic meets
// them, a bit-for-bit comparison that names the first differing element, and
// the team sizes a kernel is run at.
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
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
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

// Special values. Every kernel's table of cases has rows whose inputs also
// hold NaN, +0 and -0, +inf and -inf where its arithmetic meets them: an
// accumulator started from +0 instead of the first term shows only as a -0
// that became +0, a multiplication by zero that was skipped only as the NaN
// of 0 * inf that went missing.
//
// The NaN planted is the one the processor's invalid operations give (0/0,
// inf - inf, 0 * inf: negative on x86). With no other NaN in a run every NaN
// has the same bits, so which operand's NaN an operation passes on cannot
// show and the compared bits are defined. (A kernel that negates a NaN makes
// the other sign too: compare those with equal_up_to_nan_sign.)
inline double invalid_nan() {
  volatile double zero = 0.0;  // computed at run time, as the processor makes it
  return zero / zero;
}
inline constexpr double infinity = std::numeric_limits<double>::infinity();

// Whether a case's inputs are the hashed values alone or also hold special
// values planted by the test.
enum class Inputs { hashed, special_values };

inline std::string inputs_suffix(Inputs inputs) { return inputs == Inputs::special_values ? "_special_values" : ""; }

// A size and its inputs, for tests whose cases have one size (an order n).
struct Order {
  int n;
  Inputs inputs;
  Order(int n, Inputs inputs = Inputs::hashed) : n(n), inputs(inputs) {}
};
inline std::ostream &operator<<(std::ostream &out, const Order &order) {
  return out << "n " << order.n << (order.inputs == Inputs::special_values ? ", special values" : "");
}
inline std::string order_name(const ::testing::TestParamInfo<Order> &info) {
  return "n" + std::to_string(info.param.n) + inputs_suffix(info.param.inputs);
}

// The flat position of an element of Array from its index (one per
// dimension, outermost first).
template <class Array>
std::size_t flat_position(std::initializer_list<std::size_t> index) {
  using Type = std::remove_cv_t<Array>;
  static_assert(std::rank_v<Type> >= 1 && std::rank_v<Type> <= 3, "arrays of one to three dimensions");
  const std::size_t extents[3] = {std::extent_v<Type, 0>, std::extent_v<Type, 1>, std::extent_v<Type, 2>};
  std::size_t position = 0, d = 0;
  for (std::size_t value : index) {
    position = position * extents[d] + value;
    d++;
  }
  return position;
}

// The zero whose product with other (finite, zeros included) is -0: the
// terms that a sum of -0 alone needs.
inline double minus_zero_factor(double other) { return std::copysign(0.0, -other); }

// Plants value at one element: plant(*A, -0.0, i, j).
template <class Array, class... Index>
void plant(Array &array, double value, Index... index) {
  static_assert(sizeof...(Index) == std::rank_v<Array>, "one index per dimension");
  elements(array)[flat_position<Array>({(std::size_t)index...})] = value;
}

// Plants value along row i of a matrix, columns [first, end).
template <class Array>
void plant_row(Array &array, double value, int i, int first, int end) {
  static_assert(std::rank_v<Array> == 2, "a row of a matrix");
  for (int j = first; j < end; j++) array[i][j] = value;
}
// Plants value at [first, end) of a vector.
template <class Array>
void plant_range(Array &array, double value, int first, int end) {
  static_assert(std::rank_v<Array> == 1, "a range of a vector");
  for (int j = first; j < end; j++) array[j] = value;
}

// Plants value down column j of a matrix, rows [first, end).
template <class Array>
void plant_column(Array &array, double value, int j, int first, int end) {
  static_assert(std::rank_v<Array> == 2, "a column of a matrix");
  for (int i = first; i < end; i++) array[i][j] = value;
}

// The kinds of value a special-values case expects its loop nest's result to
// hold, so that the case checks what it claims (and not only NaN).
enum ValueKind : unsigned {
  holds_nan = 1,
  holds_minus_zero = 2,
  holds_infinity = 4,
  holds_finite = 8,
  holds_every_kind = 15
};

// Counts of the kinds of value in a result.
struct ValueCounts {
  long nan = 0, minus_zero = 0, infinite = 0, finite = 0;
  void add(double value) {
    if (std::isnan(value)) nan++;
    else if (std::isinf(value)) infinite++;
    else if (value == 0.0) minus_zero += std::signbit(value) ? 1 : 0;
    else finite++;
  }
  ::testing::AssertionResult hold(unsigned kinds) const {
    const bool enough = (!(kinds & holds_nan) || nan > 0) && (!(kinds & holds_minus_zero) || minus_zero > 0) &&
                        (!(kinds & holds_infinity) || infinite > 0) && (!(kinds & holds_finite) || finite > 0);
    if (enough) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the loop nest's result holds " << nan << " NaN, " << minus_zero
                                         << " -0, " << infinite << " infinite and " << finite
                                         << " finite non-zero values";
  }
};

// Success when the elements of array inside the region [0, bounds) (one
// bound per dimension, outermost first) hold every kind asked for: NaN, -0,
// an infinity, a finite non-zero value. Otherwise says what the region holds.
template <class Array>
::testing::AssertionResult holds(const Array &array, unsigned kinds, std::initializer_list<int> bounds) {
  using Type = std::remove_cv_t<Array>;
  static_assert(std::is_same_v<Element<Type>, double>, "kinds of double values");
  const std::size_t extents[3] = {std::extent_v<Type, 0>, std::rank_v<Type> >= 2 ? std::extent_v<Type, 1> : 1,
                                  std::rank_v<Type> >= 3 ? std::extent_v<Type, 2> : 1};
  std::size_t limit[3] = {1, 1, 1}, d = 0;
  for (int bound : bounds) limit[d++] = (std::size_t)std::max(bound, 0);
  ValueCounts counts;
  const double *values = elements(array);
  for (std::size_t i = 0; i < limit[0]; i++)
    for (std::size_t j = 0; j < limit[1]; j++)
      for (std::size_t k = 0; k < limit[2]; k++) counts.add(values[(i * extents[1] + j) * extents[2] + k]);
  return counts.hold(kinds);
}

// The same for rows x cols elements, rows stride doubles apart.
inline ::testing::AssertionResult holds(const double *first, long stride, int rows, int cols, unsigned kinds) {
  ValueCounts counts;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) counts.add(first[i * stride + j]);
  return counts.hold(kinds);
}

// Like bitwise_equal, but two NaNs are equal whatever their sign and
// payload: for kernels that negate, where NaNs of both signs meet and which
// one an operation passes on is the compiler's choice of operand order (the
// plain loop nest itself gives different signs at -O0 and -O2).
template <class Array>
::testing::AssertionResult equal_up_to_nan_sign(const Array &kernel, const Array &expected,
                                                const char *name = "element") {
  using Value = Element<Array>;
  static_assert(std::is_floating_point_v<Value>, "NaN-ness of floating-point values");
  const Value *got = elements(kernel);
  const Value *want = elements(expected);
  for (std::size_t i = 0; i < element_count<Array>(); i++) {
    if (std::isnan(got[i]) && std::isnan(want[i])) continue;
    if (std::memcmp(&got[i], &want[i], sizeof(Value)) == 0) continue;
    return ::testing::AssertionFailure() << "first difference at " << name << index_text<Array>(i) << ": kernel "
                                         << ::testing::PrintToString(got[i]) << " (" << std::hexfloat << got[i]
                                         << std::defaultfloat << "), loop nest " << ::testing::PrintToString(want[i])
                                         << " (" << std::hexfloat << want[i] << std::defaultfloat << ")";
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
