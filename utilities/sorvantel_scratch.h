// Scratch memory of a kernel (packing buffers, per-thread work rows, the
// counters its threads wait on), allocated in main with the arrays, before
// the initialisation, and released with them: nothing is allocated or first
// touched inside the timed kernel call. On virtual machines first touches do
// not scale with the team (1200 KiB per thread took 0.56 ms on one thread
// and 1.7 to 2.1 ms on each of 15), a large part of a short kernel.
//
// A TeamScratch holds one area shared by the team and one area for each
// thread the runtime can give a region (omp_get_max_threads() when it is
// made). Every page is written once when it is made, each thread's area by
// a thread of a team (the flush before the timer then evicts it from the
// caches; its pages stay mapped). Inside the kernel an area is taken as a
// ScratchArea of the bytes the kernel needs:
//
//   TeamScratch scratch(shared_bytes, thread_bytes);     // in main
//   ...
//   #pragma omp parallel
//   {
//     ScratchArea area = scratch.thread_area(thread_bytes);
//     double *row = area.take<double>(n);
//
// A thread that has no prepared area (a region given more threads than main
// prepared for, as under nested or changed settings, or a kernel called with
// larger sizes than the scratch was made for) gets an area of its own from
// the heap, released with the ScratchArea: slower, never wrong.
#ifndef SORVANTEL_SCRATCH_H
#define SORVANTEL_SCRATCH_H

#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sorvantel.h"

// Pieces of an area start on cache lines, so that the threads' pieces never
// share one.
constexpr std::size_t scratch_alignment = 64;

constexpr std::size_t scratch_round(std::size_t bytes) {
  return (bytes + scratch_alignment - 1) / scratch_alignment * scratch_alignment;
}

// The first cache line boundary at or after block.
inline unsigned char *scratch_aligned(unsigned char *block) {
  return reinterpret_cast<unsigned char *>(scratch_round(reinterpret_cast<std::uintptr_t>(block)));
}

// The bytes that count elements of T take in an area; an area's size is the
// sum of scratch_bytes of the pieces taken from it, in any order.
template <class T>
constexpr std::size_t scratch_bytes(std::size_t count) {
  return scratch_round(count * sizeof(T));
}

// Consecutive pieces of one block of memory: a prepared one, or one of its
// own from the heap when none is prepared or the prepared one is too small.
class ScratchArea {
 public:
  ScratchArea(unsigned char *prepared, std::size_t prepared_bytes, std::size_t bytes) : size_(bytes) {
    if (prepared != nullptr && bytes <= prepared_bytes) {
      next_ = prepared;
    } else {
      owned_ = sorvantel_alloc_data(bytes + scratch_alignment, 1);
      next_ = scratch_aligned(static_cast<unsigned char *>(owned_));
    }
  }
  ~ScratchArea() { std::free(owned_); }
  ScratchArea(const ScratchArea &) = delete;
  ScratchArea &operator=(const ScratchArea &) = delete;

  // The next count elements of T, uninitialised (T trivially constructible),
  // on a cache line of their own.
  template <class T>
  T *take(std::size_t count) {
    const std::size_t bytes = scratch_bytes<T>(count);
    if (used_ + bytes > size_) {
      std::fputs("[Sorvantel] scratch area overrun", stderr);
      std::abort();
    }
    T *piece = reinterpret_cast<T *>(next_ + used_);
    used_ += bytes;
    return piece;
  }
  // The next count elements of T, each constructed with T() (counters and
  // flags the threads wait on).
  template <class T>
  T *make(std::size_t count) {
    T *piece = take<T>(count);
    for (std::size_t i = 0; i < count; i++) new (piece + i) T();
    return piece;
  }
  // Whether the area came from the heap rather than from the prepared scratch.
  bool own() const { return owned_ != nullptr; }

 private:
  void *owned_ = nullptr;
  unsigned char *next_ = nullptr;
  std::size_t size_ = 0, used_ = 0;
};

class TeamScratch {
 public:
  // An area of shared_bytes for the team and one of thread_bytes for each of
  // `threads` threads, from sorvantel_alloc_data, every page written.
  TeamScratch(std::size_t shared_bytes, std::size_t thread_bytes, int threads = omp_get_max_threads())
      : shared_bytes_(scratch_round(shared_bytes)), thread_bytes_(scratch_round(thread_bytes)), threads_(threads) {
    const std::size_t total = shared_bytes_ + thread_bytes_ * (std::size_t)threads_ + scratch_alignment;
    block_ = static_cast<unsigned char *>(sorvantel_alloc_data(total, 1));
    base_ = scratch_aligned(block_);
    std::memset(base_, 0, shared_bytes_);
#pragma omp parallel for schedule(static)
    for (int thread = 0; thread < threads_; thread++) std::memset(thread_block(thread), 0, thread_bytes_);
  }
  ~TeamScratch() { release(); }
  TeamScratch(const TeamScratch &) = delete;
  TeamScratch &operator=(const TeamScratch &) = delete;

  // Frees the memory (main, with the arrays).
  void release() {
    std::free(block_);
    block_ = base_ = nullptr;
  }

  // The team's area, for bytes (for example the packed factor the threads
  // share, or their counters); one per kernel call, outside the region or
  // in one thread.
  ScratchArea team_area(std::size_t bytes) const { return ScratchArea(base_, shared_bytes_, bytes); }
  // The calling thread's area for bytes, inside the kernel's region.
  ScratchArea thread_area(std::size_t bytes) const {
    const int thread = omp_get_thread_num();
    const bool prepared = base_ != nullptr && omp_get_level() <= 1 && thread < threads_;
    return ScratchArea(prepared ? thread_block(thread) : nullptr, thread_bytes_, bytes);
  }
  int threads() const { return threads_; }

 private:
  unsigned char *thread_block(int thread) const { return base_ + shared_bytes_ + thread_bytes_ * (std::size_t)thread; }

  std::size_t shared_bytes_, thread_bytes_;
  int threads_;
  unsigned char *block_ = nullptr, *base_ = nullptr;
};

#endif
