// A barrier for a kernel whose phases meet many times per run: a thread that
// arrives early spins for a short while (the other threads are usually a few
// microseconds away) and then sleeps until the last thread arrives.
//
// The OpenMP runtime's own barrier spins far longer before it sleeps. Where a
// kernel crosses dozens of barriers and the machine has more runnable threads
// than cores, the spinning threads keep the cores that a late thread needs,
// and each barrier can cost a scheduler time slice. Measured with stairprod's
// 49 barriers at 15 bound threads on a host loaded about 3 runnable threads
// per core, six runs alternating: 0.14 to 0.40 s (median 0.29 s) with the
// runtime's barrier, 0.08 to 0.17 s (median 0.105 s) with this one.
#ifndef SORVANTEL_TEAM_BARRIER_H
#define SORVANTEL_TEAM_BARRIER_H

#include <atomic>
#include <condition_variable>
#include <mutex>

class TeamBarrier {
 public:
  // Set by one thread before any thread waits (e.g. in an omp single).
  void set_team(int team) { team_ = team; }

  // Returns once all team threads have called wait() for this crossing; what
  // each thread wrote before it is visible to every thread after it.
  void wait() {
    const unsigned crossing = crossing_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == team_) {
      arrived_.store(0, std::memory_order_relaxed);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        crossing_.store(crossing + 1, std::memory_order_release);
      }
      wake_.notify_all();
      return;
    }
    for (int spin = 0; spin < spin_limit; spin++) {
      if (crossing_.load(std::memory_order_acquire) != crossing) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return crossing_.load(std::memory_order_acquire) != crossing; });
  }

 private:
  // About 50 microseconds of pause instructions.
  static constexpr int spin_limit = 1000;
  int team_ = 1;
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> crossing_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
};

#endif
