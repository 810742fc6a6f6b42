// The vectors the kernels compute with, in one place: GCC vector extensions
// (clang++ compiles them too), so every kernel's vector code is one source
// for every target. Each lane is a separate element, and an operation on a
// vector is the same IEEE operation on each lane: the results do not depend
// on how wide the target's registers are. With AVX-512 a vector of 8
// doubles is one register; in a portable build (-DSORVANTEL_NATIVE=OFF) the
// compiler carries it out in what the target has (SSE2 registers, two
// lanes each), the portable path.
//
// Vectors move through load and store (memcpy: one unaligned vector load or
// store) and kernels pass them by reference only, never by value, so the
// ABI of a build without wide vectors does not matter.
#ifndef SORVANTEL_SIMD_H
#define SORVANTEL_SIMD_H

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#ifdef __AVX__
#include <immintrin.h>
#endif

namespace simd {

// Doubles in the target's widest vector register: 8 with AVX-512, else 4
// (one AVX register, or two SSE2 ones).
#if defined(__AVX512F__)
constexpr int lanes = 8;
#else
constexpr int lanes = 4;
#endif

namespace detail {
template <class T, int N>
struct Vector {
  typedef T type __attribute__((vector_size(N * sizeof(T))));
};
}  // namespace detail

// N lanes of doubles, of 64-bit integers (lane masks and indices), and of
// 32-bit unsigned integers.
template <int N>
using doubles = typename detail::Vector<double, N>::type;
template <int N>
using longs = typename detail::Vector<long long, N>::type;
template <int N>
using uints = typename detail::Vector<unsigned, N>::type;

// The widest vector of doubles.
using vector = doubles<lanes>;

template <class Vector, class T>
inline void load(Vector &value, const T *source) {
  std::memcpy(&value, source, sizeof value);
}
template <class Vector, class T>
inline void store(T *target, const Vector &value) {
  std::memcpy(target, &value, sizeof value);
}

// Every lane the double at value: one broadcast, for a register tile's row
// to multiply each of its vectors by.
template <class Vector, int... I>
inline void broadcast_lanes(Vector &target, double value, std::integer_sequence<int, I...>) {
  target = Vector{((void)I, value)...};
}
template <class Vector>
inline void broadcast(Vector &target, const double *value) {
#if defined(__AVX512F__)
  if constexpr (sizeof(Vector) == 8 * sizeof(double)) {
    // Kept a broadcast of its own: GCC otherwise folds it back into each
    // multiply as an embedded broadcast (see times).
    asm("vbroadcastsd %1, %0" : "=v"(target) : "m"(*value));
    return;
  }
#endif
  broadcast_lanes(target, *value, std::make_integer_sequence<int, sizeof(Vector) / sizeof(double)>{});
}

// product = right * left, lane by lane (the same IEEE multiply in every lane
// as left[i] * right[i]; of two NaN operands the right one's comes out,
// the multiply's first source). A tile's row broadcasts its left value once
// (broadcast) and multiplies each of its vectors by that register: on a Zen
// 5 core, whose full-width units take two 512-bit loads per cycle into the
// vector unit, an 8 x 24 tile whose 24 multiplies each read and broadcast
// their left value themselves (an embedded broadcast, 27 loads per k step
// of 12 cycles) ran at 121-124 GFLOP/s in L1, with one broadcast per row
// (11 loads) at 135-136.
template <class Vector>
inline void times(Vector &product, const Vector &right, const Vector &left) {
#if defined(__AVX512F__)
  if constexpr (sizeof(Vector) == 8 * sizeof(double)) {
    asm("vmulpd %2, %1, %0" : "=v"(product) : "v"(right), "v"(left));
    return;
  }
#endif
  product = right * left;
}

// body(std::integral_constant<int, i>{}) for i = 0, 1, ..., N-1 in order,
// written out at compile time. A register tile's loops over its rows and
// vectors go through this rather than through for loops: with every index a
// constant from the start, the compiler keeps each accumulator in its own
// register from its first optimisations on (GCC 12 at -O3 otherwise left the
// tile in memory beside the registers once the multiplies read their
// broadcast operand from memory, storing all of it on every k step).
template <class Body, int... I>
inline __attribute__((always_inline)) void unrolled(Body &&body, std::integer_sequence<int, I...>) {
  (body(std::integral_constant<int, I>{}), ...);
}
template <int N, class Body>
inline __attribute__((always_inline)) void unrolled(Body &&body) {
  unrolled(body, std::make_integer_sequence<int, N>{});
}

// count doubles from source to target with streaming stores where the
// target has them (AVX: no read of the lines written, which go around the
// caches), plainly otherwise; the same values either way. stream_fence
// orders them before later stores, for the values to be read by others.
inline void stream(double *target, const double *source, long count) {
#ifdef __AVX__
  for (; count > 0 && ((std::uintptr_t)target & 31) != 0; count--) *target++ = *source++;
  for (; count >= 4; count -= 4, target += 4, source += 4) _mm256_stream_pd(target, _mm256_loadu_pd(source));
  for (; count > 0; count--) *target++ = *source++;
#else
  if (count > 0) std::memcpy(target, source, sizeof(double) * count);
#endif
}
inline void stream_fence() {
#ifdef __AVX__
  _mm_sfence();
#endif
}

}  // namespace simd

#endif
