// The 256-bit multiply and add chains, compiled for AVX.
#include <immintrin.h>

#include "machine_chains.h"

namespace sorvantel {
namespace {

typedef __m256d V;
constexpr int LANES = 4;
// Seven product and seven sum chains: a core with two multiply and two add
// pipes of latency 3 needs six of each; the seventh absorbs scheduling slack
// (7+7 measured best of 5+5 ... 8+8 on an Intel Xeon; 8+8 spills, as 16
// chains and the two operands do not fit the 16 registers).
constexpr int MUL_ADD_CHAINS = 7;
inline V vset(double x) { return _mm256_set1_pd(x); }
inline V vmul(V x, V y) { return _mm256_mul_pd(x, y); }
inline V vadd(V x, V y) { return _mm256_add_pd(x, y); }
inline double vsum(V x) {
  double lanes[LANES];
  _mm256_storeu_pd(lanes, x);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

}  // namespace

#include "machine_chains.inc"

const ChainKernel mul_add_chains_256 = {mul_add_chains, 2 * MUL_ADD_CHAINS * LANES};

}  // namespace sorvantel
