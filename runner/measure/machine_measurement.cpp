// Compiled with -O3 -ffp-contract=off, and -march=native when the optimised
// build has it, so that its macros say which vectors that build uses. The
// peak kernels are in machine_chains_*.cpp, one file per vector width
// compiled for that width's instructions, and chosen here at run time.
// Linked into sorvantel-probe, never into the runner.
#include "machine_measurement.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "statistics.h"
#include "system_info.h"

namespace sorvantel {

ProcessorVectors ProcessorVectors::of_this_processor() {
  const bool avx = __builtin_cpu_supports("avx");
  return {avx, avx && __builtin_cpu_supports("fma"), avx && __builtin_cpu_supports("avx512f")};
}

int optimised_build_vector_bits() {
#if defined(__AVX512F__)
  return 512;
#elif defined(__AVX__)
  return 256;
#else
  return 128;
#endif
}

PeakKernels peak_kernels_for(int build_vector_bits, const ProcessorVectors &processor) {
  if (build_vector_bits >= 512 && processor.avx512f) return {512, "AVX-512", &mul_add_chains_512, &fma_chains_512};
  if (build_vector_bits >= 256 && processor.avx)
    return {256, "AVX", &mul_add_chains_256, processor.fma ? &fma_chains_256 : nullptr};
  return {128, "SSE2", &mul_add_chains_128, processor.fma ? &fma_chains_128 : nullptr};
}

namespace {

// Read through a volatile so the compiler cannot see 1 and 0.
volatile double runtime_multiplier = 1.0;
volatile double runtime_addend = 0.0;
volatile double result_sink = 0.0;

// GFLOP/s of `threads` threads running the kernel at once: the best of the
// samples, timed from a barrier before to a barrier after.
double peak_gflops(const ChainKernel &chains, int threads, const MachineOptions &options) {
  auto *kernel = chains.run;
  const double flops_per_iteration = chains.flops_per_iteration;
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
      : count(element_count),
        a(allocate(element_count), &std::free),
        b(allocate(element_count), &std::free),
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

enum class Stream { read, copy, triad };

// Bandwidth in GB/s counting, as STREAM does, the bytes the loop names: read
// reads b (8 bytes per element), copy reads a and writes c (16 bytes), triad
// reads b and c and writes a (24 bytes). Best of the passes. A read pass
// reads b three times, so that it lasts as long as a triad pass: on a
// shared machine one descheduled thread stalls a pass for a time slice, and
// a pass of a third of the length would lose three times as much to it
// (measured here under load: single reads at a tenth to a half of triad).
// The three sweeps are one parallel region: a region's start and end are
// where a late thread holds up the team.
MachineLimit stream_bandwidth(StreamArrays &arrays, int threads, int passes, Stream stream) {
  double *a = arrays.a.get(), *b = arrays.b.get(), *c = arrays.c.get();
  const size_t count = arrays.count;
  const double scalar = 3.0;
  constexpr int reads_per_pass = 3;
  const double element_bytes = stream == Stream::read ? 8.0 * reads_per_pass : stream == Stream::copy ? 16.0 : 24.0;
  const double bytes = element_bytes * (double)count;
  // One core, then the team; with one processor allowed there is no team to
  // measure the all-core figure with, and it stays absent.
  MachineLimit figures;
  for (int team : threads > 1 ? std::vector<int>{1, threads} : std::vector<int>{1}) {
    double best = 0.0;
    for (int pass = 0; pass < passes; pass++) {
      double start = omp_get_wtime();
      if (stream == Stream::read) {
        result_sink = result_sink + read_pass(b, count, team, reads_per_pass);
      } else if (stream == Stream::triad) {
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
    (team == 1 ? figures.one_core_spread : figures.all_cores_spread) = 0.0;
  }
  result_sink = result_sink + a[count / 2] + c[count / 3];
  return figures;
}

}  // namespace

double read_pass(const double *a, size_t count, int team, int sweeps) {
  double total = 0.0;
#pragma omp parallel num_threads(team) reduction(+ : total)
  for (int sweep = 0; sweep < sweeps; sweep++) {
    // The block of a static schedule over the elements, as the arrays were
    // first touched.
    size_t threads = (size_t)omp_get_num_threads(), thread = (size_t)omp_get_thread_num();
    size_t share = count / threads, extra = count % threads;
    size_t begin = thread * share + std::min(thread, extra), end = begin + share + (thread < extra ? 1 : 0);
    // Sixteen running sums (two to eight vectors, as wide as the build
    // makes them), so that the adds keep up with memory.
    constexpr size_t sums = 16;
    double partial[sums] = {};
    size_t i = begin;
    for (; i + sums <= end; i += sums)
#pragma omp simd
      for (size_t lane = 0; lane < sums; lane++) partial[lane] += a[i + lane];
    double sum = 0.0;
    for (; i < end; i++) sum += a[i];
    for (size_t lane = 0; lane < sums; lane++) sum += partial[lane];
    total += sum;
  }
  return total;
}

MachineLimits measure_machine(const MachineOptions &options) {
  MachineLimits limits;
  // Every processor this process may use (omp_get_num_procs counts its
  // affinity mask): the all-core figures are of those.
  const int threads = options.threads > 0 ? options.threads : omp_get_num_procs();
  limits.threads = threads;
  limits.measurements = 1;
  PeakKernels kernels = peak_kernels_for(optimised_build_vector_bits(), ProcessorVectors::of_this_processor());
  limits.instruction_set = kernels.instruction_set;
  limits.vector_bits = kernels.vector_bits;
  auto peaks = [&](const ChainKernel &chains) {
    MachineLimit limit{peak_gflops(chains, 1, options), std::nullopt, 0.0, std::nullopt};
    if (threads > 1) {
      limit.all_cores = peak_gflops(chains, threads, options);
      limit.all_cores_spread = 0.0;
    }
    return limit;
  };
  limits.peak_gflops_no_fma = peaks(*kernels.mul_add);
  if (kernels.fma) limits.peak_gflops_fma = peaks(*kernels.fma);

  limits.last_level_cache_bytes = last_level_cache_bytes();
  limits.stream_array_bytes = options.stream_array_bytes > 0
                                  ? options.stream_array_bytes
                                  : stream_array_bytes_for(limits.last_level_cache_bytes, memory_bytes(), threads);
  StreamArrays arrays(std::max<size_t>(limits.stream_array_bytes / sizeof(double), 1), threads);
  limits.stream_read_gbs = stream_bandwidth(arrays, threads, options.stream_passes, Stream::read);
  limits.stream_copy_gbs = stream_bandwidth(arrays, threads, options.stream_passes, Stream::copy);
  limits.stream_triad_gbs = stream_bandwidth(arrays, threads, options.stream_passes, Stream::triad);
  return limits;
}

}  // namespace sorvantel
