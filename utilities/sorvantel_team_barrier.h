// A barrier of the thread team for kernels that cross dozens of barriers per
// call: the factorisations' block steps (one barrier per phase of every
// block) and stairprod's steps (one barrier per block of rows).
//
// A waiting thread spins for about 150 microseconds (a phase's imbalance is
// usually shorter) and then sleeps in the kernel until the last thread
// arrives. The runtime's own barrier spins much longer before it sleeps: on a
// shared machine, where other processes run on the same cores, threads that
// spin through every wait use up their share of the processor, and each of
// the many barriers then waits for a time slice of the thread that is late.
// Measured with 15 bound threads while other programs kept the machine busy:
// twofactor 0.28 to 0.6 s with the runtime's barrier, against 0.048 s with
// the runtime told to sleep at once (OMP_WAIT_POLICY=passive). On a quiet
// machine a shorter spin (about 40 microseconds) lost to the runtime's
// barrier (forwardsub median 4.8 ms against 1.3 ms, twofactor 9.1 ms against
// 5.5 ms, 15 threads): sleeping waiters are woken late; this spin matched it
// (1.3 ms and 6.0 ms). stairprod at 15 bound threads on a host loaded about
// 3 runnable threads per core: median 0.29 s with the runtime's barrier,
// 0.105 s with a barrier that spins and then sleeps.
//
// Memory order: every arrival is a release-acquire increment of `arrived`,
// so the last arrival has acquired what every thread wrote before the
// barrier; it then publishes a new generation with release, and a waiter
// acquires it before going on.
#ifndef SORVANTEL_TEAM_BARRIER_H
#define SORVANTEL_TEAM_BARRIER_H

#include <atomic>
#include <climits>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

class TeamBarrier {
 public:
  // Every thread of a team of `team` threads calls it; none returns before
  // all have called it.
  void wait(int team) {
    if (team <= 1) return;
    const int generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == team - 1) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.store(generation + 1, std::memory_order_seq_cst);
      if (sleepers_.load(std::memory_order_seq_cst) > 0) wake_all();
      return;
    }
    for (int spin = 0; spin < spin_limit; spin++) {
      if (generation_.load(std::memory_order_acquire) != generation) return;
      pause();
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    while (generation_.load(std::memory_order_seq_cst) == generation) sleep_while(generation);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
  }

 private:
  // About 150 microseconds of pause instructions on this machine.
  static constexpr int spin_limit = 4000;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

#if defined(__linux__)
  int *generation_word() { return reinterpret_cast<int *>(&generation_); }
  // Returns at once if the generation has moved on; otherwise sleeps until
  // woken (or spuriously).
  void sleep_while(int generation) {
    syscall(SYS_futex, generation_word(), FUTEX_WAIT_PRIVATE, generation, nullptr, nullptr, 0);
  }
  void wake_all() { syscall(SYS_futex, generation_word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0); }
#else
  void sleep_while(int) { std::this_thread::yield(); }
  void wake_all() {}
#endif

  static_assert(sizeof(std::atomic<int>) == sizeof(int), "the generation is waited on as a plain int");
  alignas(64) std::atomic<int> arrived_{0};
  alignas(64) std::atomic<int> generation_{0};
  alignas(64) std::atomic<int> sleepers_{0};
};

#endif
