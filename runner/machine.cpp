// Compiled with -O3 -ffp-contract=off (and -march=native when the build asks
// for it). The kernels are written with intrinsics in functions compiled for
// AVX (and AVX with FMA), chosen at run time, so they are the instructions
// being measured whatever the file's flags; a processor without AVX gets
// two-wide SSE2 vectors of GCC's vector extension.
#include "machine.h"

#include "child_measurements.h"

#include <immintrin.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sorvantel {

namespace {

// Floating-point operations per iteration of each kernel.
constexpr double mul_add_flops_avx = 14 * 4;
constexpr double fma_flops_avx = 10 * 4 * 2;
constexpr double mul_add_flops_sse2 = 12 * 2;

// Seven multiply chains and seven add chains, independent of each other: a
// core with two multiply and two add pipes of latency 3 needs six of each to
// keep every pipe busy; the seventh absorbs scheduling slack (measured here:
// 7+7 was the best of 5+5 ... 8+8; 8+8 spills, as 16 accumulators and the two
// operands do not fit the 16 vector registers). The multiplier is 1 and the
// addend 0, read at run time, so nothing overflows, underflows to subnormals
// or can be folded away.
__attribute__((target("avx"))) double mul_add_chains_avx(long iterations, double multiplier, double addend) {
  const __m256d m = _mm256_set1_pd(multiplier), a = _mm256_set1_pd(addend);
  __m256d p0 = _mm256_set1_pd(1.0), p1 = _mm256_set1_pd(1.1), p2 = _mm256_set1_pd(1.2);
  __m256d p3 = _mm256_set1_pd(1.3), p4 = _mm256_set1_pd(1.4), p5 = _mm256_set1_pd(1.5);
  __m256d p6 = _mm256_set1_pd(1.6);
  __m256d s0 = _mm256_set1_pd(2.0), s1 = _mm256_set1_pd(2.1), s2 = _mm256_set1_pd(2.2);
  __m256d s3 = _mm256_set1_pd(2.3), s4 = _mm256_set1_pd(2.4), s5 = _mm256_set1_pd(2.5);
  __m256d s6 = _mm256_set1_pd(2.6);
  for (long i = 0; i < iterations; i++) {
    p0 = _mm256_mul_pd(p0, m);
    s0 = _mm256_add_pd(s0, a);
    p1 = _mm256_mul_pd(p1, m);
    s1 = _mm256_add_pd(s1, a);
    p2 = _mm256_mul_pd(p2, m);
    s2 = _mm256_add_pd(s2, a);
    p3 = _mm256_mul_pd(p3, m);
    s3 = _mm256_add_pd(s3, a);
    p4 = _mm256_mul_pd(p4, m);
    s4 = _mm256_add_pd(s4, a);
    p5 = _mm256_mul_pd(p5, m);
    s5 = _mm256_add_pd(s5, a);
    p6 = _mm256_mul_pd(p6, m);
    s6 = _mm256_add_pd(s6, a);
  }
  __m256d total = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(p0, p1), _mm256_add_pd(p2, p3)),
                                _mm256_add_pd(_mm256_add_pd(p4, p5), _mm256_add_pd(p6, s0)));
  total = _mm256_add_pd(total, _mm256_add_pd(_mm256_add_pd(s1, s2), _mm256_add_pd(s3, s4)));
  total = _mm256_add_pd(total, _mm256_add_pd(s5, s6));
  double lanes[4];
  _mm256_storeu_pd(lanes, total);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Ten fused multiply-add chains: two FMA pipes of latency 4 need eight.
__attribute__((target("avx,fma"))) double fma_chains_avx(long iterations, double multiplier, double addend) {
  const __m256d m = _mm256_set1_pd(multiplier), a = _mm256_set1_pd(addend);
  __m256d x[10];
  for (int c = 0; c < 10; c++) x[c] = _mm256_set1_pd(1.0 + 0.1 * c);
  for (long i = 0; i < iterations; i++) {
    x[0] = _mm256_fmadd_pd(x[0], m, a);
    x[1] = _mm256_fmadd_pd(x[1], m, a);
    x[2] = _mm256_fmadd_pd(x[2], m, a);
    x[3] = _mm256_fmadd_pd(x[3], m, a);
    x[4] = _mm256_fmadd_pd(x[4], m, a);
    x[5] = _mm256_fmadd_pd(x[5], m, a);
    x[6] = _mm256_fmadd_pd(x[6], m, a);
    x[7] = _mm256_fmadd_pd(x[7], m, a);
    x[8] = _mm256_fmadd_pd(x[8], m, a);
    x[9] = _mm256_fmadd_pd(x[9], m, a);
  }
  __m256d total = x[0];
  for (int c = 1; c < 10; c++) total = _mm256_add_pd(total, x[c]);
  double lanes[4];
  _mm256_storeu_pd(lanes, total);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

typedef double vector2 __attribute__((vector_size(16)));

double mul_add_chains_sse2(long iterations, double multiplier, double addend) {
  const vector2 m = {multiplier, multiplier}, a = {addend, addend};
  vector2 p[6], s[6];
  for (int c = 0; c < 6; c++) {
    p[c] = vector2{1.0, 1.0} + 0.1 * c;
    s[c] = vector2{2.0, 2.0} + 0.1 * c;
  }
  for (long i = 0; i < iterations; i++)
    for (int c = 0; c < 6; c++) {
      p[c] = p[c] * m;
      s[c] = s[c] + a;
    }
  vector2 total = p[0] + s[0];
  for (int c = 1; c < 6; c++) total += p[c] + s[c];
  return total[0] + total[1];
}

using ChainKernel = double (*)(long, double, double);

// Read through a volatile so the compiler cannot see 1 and 0.
volatile double runtime_multiplier = 1.0;
volatile double runtime_addend = 0.0;
volatile double result_sink = 0.0;

// GFLOP/s of `threads` threads running the kernel at once: the best of the
// samples, timed from a barrier before to a barrier after.
double peak_gflops(ChainKernel kernel, double flops_per_iteration, int threads, const MachineOptions &options) {
  double multiplier = runtime_multiplier, addend = runtime_addend;
  // Calibrate on one thread: iterations for one sample of the asked length.
  long trial_iterations = 1 << 20;
  double trial_start = omp_get_wtime();
  result_sink = kernel(trial_iterations, multiplier, addend);
  double trial_seconds = std::max(omp_get_wtime() - trial_start, 1e-6);
  long iterations = std::max(1L, (long)(trial_iterations * options.seconds_per_peak_sample / trial_seconds));

  double best = 0.0;
  for (int sample = 0; sample < options.peak_samples; sample++) {
    double start = 0.0, end = 0.0;
#pragma omp parallel num_threads(threads)
    {
#pragma omp single
      start = omp_get_wtime();
      double result = kernel(iterations, multiplier, addend);
#pragma omp barrier
#pragma omp single
      end = omp_get_wtime();
#pragma omp critical
      result_sink = result_sink + result;
    }
    double seconds = std::max(end - start, 1e-9);
    best = std::max(best, threads * (double)iterations * flops_per_iteration / seconds / 1e9);
  }
  return best;
}

struct StreamArrays {
  size_t count;
  std::unique_ptr<double[], decltype(&std::free)> a, b, c;

  StreamArrays(size_t element_count, int threads)
      : count(element_count), a(allocate(element_count), &std::free), b(allocate(element_count), &std::free),
        c(allocate(element_count), &std::free) {
    double *pa = a.get(), *pb = b.get(), *pc = c.get();
    // First touch by the team that streams them, in the same static blocks.
#pragma omp parallel for schedule(static) num_threads(threads)
    for (size_t i = 0; i < count; i++) {
      pa[i] = 1.0;
      pb[i] = 2.0;
      pc[i] = 0.5;
    }
  }

  static double *allocate(size_t element_count) {
    size_t bytes = (element_count * sizeof(double) + 63) / 64 * 64;
    void *block = std::aligned_alloc(64, bytes);
    if (block == nullptr) throw std::runtime_error("cannot allocate the stream arrays");
    return static_cast<double *>(block);
  }
};

// Bandwidth in GB/s counting, as STREAM does, the bytes the loop names: copy
// reads a and writes c (16 bytes per element), triad reads b and c and writes
// a (24 bytes). Best of the passes.
CoreFigures stream_bandwidth(StreamArrays &arrays, int threads, int passes, bool triad) {
  double *a = arrays.a.get(), *b = arrays.b.get(), *c = arrays.c.get();
  const size_t count = arrays.count;
  const double scalar = 3.0;
  const double bytes = (triad ? 24.0 : 16.0) * (double)count;
  CoreFigures figures;
  for (int team : {1, threads}) {
    double best = 0.0;
    for (int pass = 0; pass < passes; pass++) {
      double start = omp_get_wtime();
      if (triad) {
#pragma omp parallel for schedule(static) num_threads(team)
        for (size_t i = 0; i < count; i++) a[i] = b[i] + scalar * c[i];
      } else {
#pragma omp parallel for schedule(static) num_threads(team)
        for (size_t i = 0; i < count; i++) c[i] = a[i];
      }
      double seconds = std::max(omp_get_wtime() - start, 1e-9);
      best = std::max(best, bytes / seconds / 1e9);
    }
    (team == 1 ? figures.one_core : figures.all_cores) = best;
  }
  result_sink = a[count / 2] + c[count / 3];
  return figures;
}

}  // namespace

int openmp_default_team() { return omp_get_max_threads(); }

size_t stream_array_bytes_for(uint64_t largest_cache, uint64_t memory) {
  const uint64_t least = uint64_t(128) << 20;
  uint64_t bytes = std::max(least, 4 * largest_cache);
  if (memory > 0) bytes = std::min(bytes, std::max(least, memory / 12));
  return (size_t)(bytes / 64 * 64);
}

namespace {

// The largest cache the C library reports (the last level: L3, else L2), 0
// when it reports none.
uint64_t largest_cache_bytes() {
  long bytes = 0;
#ifdef _SC_LEVEL3_CACHE_SIZE
  bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
#endif
#ifdef _SC_LEVEL2_CACHE_SIZE
  if (bytes <= 0) bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
  return bytes > 0 ? (uint64_t)bytes : 0;
}

uint64_t memory_bytes() {
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? (uint64_t)pages * (uint64_t)page : 0;
}

}  // namespace

MachineLimits summarise_machine(const std::vector<MachineLimits> &measurements) {
  if (measurements.empty()) return MachineLimits{};
  MachineLimits limits = measurements.front();
  limits.measurements = (int)measurements.size();
  auto summarise_figure = [&](auto pick, double &median, double &spread) {
    std::vector<double> values;
    for (const MachineLimits &measured : measurements) values.push_back(pick(measured));
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    spread = median > 0.0 ? (values.back() - values.front()) / median : 0.0;
  };
  auto summarise_core = [&](auto pick, CoreFigures &figures) {
    summarise_figure([&](const MachineLimits &m) { return pick(m).one_core; }, figures.one_core, figures.one_core_spread);
    summarise_figure([&](const MachineLimits &m) { return pick(m).all_cores; }, figures.all_cores,
                     figures.all_cores_spread);
  };
  summarise_core([](const MachineLimits &m) { return m.peak_gflops_no_fma; }, limits.peak_gflops_no_fma);
  summarise_core([](const MachineLimits &m) { return m.stream_copy_gbs; }, limits.stream_copy_gbs);
  summarise_core([](const MachineLimits &m) { return m.stream_triad_gbs; }, limits.stream_triad_gbs);
  bool every_fma = std::all_of(measurements.begin(), measurements.end(),
                               [](const MachineLimits &m) { return m.peak_gflops_fma.has_value(); });
  if (every_fma)
    summarise_core([](const MachineLimits &m) { return *m.peak_gflops_fma; }, *limits.peak_gflops_fma);
  else
    limits.peak_gflops_fma.reset();
  return limits;
}

MachineLimits measure_machine(const MachineOptions &options) {
  MachineLimits limits;
  limits.threads = options.threads > 0 ? options.threads : omp_get_num_procs();
  bool has_avx = __builtin_cpu_supports("avx");
  bool has_fma = has_avx && __builtin_cpu_supports("fma");
  limits.instruction_set = has_avx ? "AVX" : "SSE2";

  ChainKernel mul_add = has_avx ? mul_add_chains_avx : mul_add_chains_sse2;
  double mul_add_flops = has_avx ? mul_add_flops_avx : mul_add_flops_sse2;
  limits.peak_gflops_no_fma.one_core = peak_gflops(mul_add, mul_add_flops, 1, options);
  limits.peak_gflops_no_fma.all_cores = peak_gflops(mul_add, mul_add_flops, limits.threads, options);
  if (has_fma) {
    CoreFigures fma;
    fma.one_core = peak_gflops(fma_chains_avx, fma_flops_avx, 1, options);
    fma.all_cores = peak_gflops(fma_chains_avx, fma_flops_avx, limits.threads, options);
    limits.peak_gflops_fma = fma;
  }

  limits.stream_array_bytes = options.stream_array_bytes > 0
                                   ? options.stream_array_bytes
                                   : stream_array_bytes_for(largest_cache_bytes(), memory_bytes());
  StreamArrays arrays(std::max<size_t>(limits.stream_array_bytes / sizeof(double), 1), limits.threads);
  limits.stream_copy_gbs = stream_bandwidth(arrays, limits.threads, options.stream_passes, false);
  limits.stream_triad_gbs = stream_bandwidth(arrays, limits.threads, options.stream_passes, true);
  return limits;
}

}  // namespace sorvantel
