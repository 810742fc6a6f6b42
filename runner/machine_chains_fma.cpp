// The 128- and 256-bit fused multiply-add chains, compiled for AVX with FMA.
#include <immintrin.h>

#include "machine_chains.h"

// Ten chains of each: two FMA pipes of latency 4 need eight.
#define FMA_CHAINS 10

namespace sorvantel {

namespace width_128 {
namespace {
typedef __m128d V;
constexpr int LANES = 2;
inline V vset(double x) { return _mm_set1_pd(x); }
inline V vadd(V x, V y) { return _mm_add_pd(x, y); }
inline V vfma(V x, V y, V z) { return _mm_fmadd_pd(x, y, z); }
inline double vsum(V x) {
  double lanes[LANES];
  _mm_storeu_pd(lanes, x);
  return lanes[0] + lanes[1];
}
// Unused here: the multiply and add chains of this width are SSE2's.
inline V vmul(V x, V y) { return _mm_mul_pd(x, y); }
constexpr int MUL_ADD_CHAINS = 1;
}  // namespace
#include "machine_chains.inc"
}  // namespace width_128

namespace width_256 {
namespace {
typedef __m256d V;
constexpr int LANES = 4;
inline V vset(double x) { return _mm256_set1_pd(x); }
inline V vadd(V x, V y) { return _mm256_add_pd(x, y); }
inline V vfma(V x, V y, V z) { return _mm256_fmadd_pd(x, y, z); }
inline double vsum(V x) {
  double lanes[LANES];
  _mm256_storeu_pd(lanes, x);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}
inline V vmul(V x, V y) { return _mm256_mul_pd(x, y); }
constexpr int MUL_ADD_CHAINS = 1;
}  // namespace
#include "machine_chains.inc"
}  // namespace width_256

const ChainKernel fma_chains_128 = {width_128::fma_chains, 2 * FMA_CHAINS * width_128::LANES};
const ChainKernel fma_chains_256 = {width_256::fma_chains, 2 * FMA_CHAINS * width_256::LANES};

}  // namespace sorvantel
