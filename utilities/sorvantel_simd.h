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

// product = each lane of right times the double at left, right * broadcast(left)
// (the same IEEE multiply in every lane as *left * right[i]; of two NaN
// operands the right one's comes out). With AVX-512 the scalar is read and
// broadcast by the multiply itself (an embedded broadcast): a separate
// broadcast instruction costs an issue slot that, on a processor running
// 512-bit operations as two 256-bit halves (AMD Zen 4), the multiplies and
// adds need (a product tile measured 43.5 GFLOP/s with separate broadcasts,
// 57.7 with embedded ones, in L1 on one core of 58.2).
template <class Vector>
inline void times_broadcast(Vector &product, const Vector &right, const double *left) {
#if defined(__AVX512F__)
  if constexpr (sizeof(Vector) == 8 * sizeof(double)) {
    asm("vmulpd %1%{1to8%}, %2, %0" : "=v"(product) : "m"(*left), "v"(right));
    return;
  }
#endif
  product = right * *left;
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
