// How the threads of a kernel's team wait for each other: a counter that
// threads publish their progress on and wait for (TeamCounter), and a
// barrier of the whole team built on it (TeamBarrier), for kernels that
// cross dozens of barriers or point-to-point waits per call (the
// factorisations' block steps, stairprod's steps, the pipelined sweeps).
//
// The wait policy, one for every wait: a waiter spins for `spin_time`
// (a wait is usually shorter: a phase's imbalance, a neighbour's row), then
// sleeps in the kernel on the counter's word until a writer wakes it. The
// spin is measured in time, not in loop iterations, whose length differs by
// an order of magnitude between processors (a pause instruction took 40 to
// 70 ns on an AMD Zen 4 guest, about 140 cycles on recent Intel cores).
// Sleeping instead of spinning on is what matters on a shared machine, where
// other processes run on the same cores: threads that spin (or yield,
// which on Linux hands the processor back to the spinner as soon as nothing
// else of equal priority is runnable) through every wait use up their share
// of the processor, and each of the many waits then waits for a time slice
// of the thread that is late. Measured with 15 bound threads while other
// programs kept the machine busy: twofactor 0.28 to 0.6 s with the runtime's
// barrier, against 0.048 s with the runtime told to sleep at once
// (OMP_WAIT_POLICY=passive). On a quiet machine a short spin (about 40
// microseconds) lost to the runtime's barrier (forwardsub median 4.8 ms
// against 1.3 ms, twofactor 9.1 ms against 5.5 ms, 15 threads): sleeping
// waiters are woken late; a spin of about 150 microseconds matched it (1.3
// ms and 6.0 ms). stairprod at 15 bound threads on a host loaded about 3
// runnable threads per core: median 0.29 s with the runtime's barrier, 0.105
// s with a barrier that spins and then sleeps.
//
// A counter's value lives in the low 30 bits of one 32-bit word (the futex
// word); bit 30 says that a waiter may be asleep on it. A waiter sets the
// bit with a read-modify-write and then sleeps only while the word still
// holds what it saw (the kernel compares atomically), and every writer
// changes the word with a read-modify-write too: either the writer sees the
// bit and wakes the sleepers, or the waiter's own read-modify-write already
// sees the writer's value. No wake-up is lost.
//
// Memory order: a writer releases (store, add), a waiter acquires the value
// that satisfies it, so what the writer wrote before publishing is seen by
// the waiter after its wait.
#ifndef SORVANTEL_TEAM_BARRIER_H
#define SORVANTEL_TEAM_BARRIER_H

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// A counter of progress that threads wait on. Values are in [0, 2^30).
class TeamCounter {
 public:
  // How long a waiter spins before it sleeps.
  static constexpr std::chrono::microseconds spin_time{150};

  explicit TeamCounter(int value = 0) : word_(value) {}
  TeamCounter(const TeamCounter &) = delete;
  TeamCounter &operator=(const TeamCounter &) = delete;

  // Sets the value while no thread waits on the counter (before a team
  // starts on it).
  void reset(int value = 0) { word_.store(value, std::memory_order_relaxed); }

  // The value, acquiring what was released with it.
  int load() const { return word_.load(std::memory_order_acquire) & value_mask; }

  // Publishes value (release) and wakes the threads asleep on the counter.
  void store(int value) {
    if (word_.exchange(value, std::memory_order_acq_rel) & sleeping_bit) wake_all();
  }
  // Adds delta (release) and wakes the threads asleep on the counter.
  void add(int delta) {
    if (word_.fetch_add(delta, std::memory_order_acq_rel) & sleeping_bit) {
      word_.fetch_and(value_mask, std::memory_order_relaxed);
      wake_all();
    }
  }

  // Returns once the value is at least `value`, having acquired what the
  // writer of that value released.
  void wait_at_least(int value) const {
    if (load() >= value) return;
    const auto deadline = std::chrono::steady_clock::now() + spin_time;
    for (int spin = 1;; spin++) {
      if (load() >= value) return;
      pause();
      if (spin % 16 == 0 && std::chrono::steady_clock::now() >= deadline) break;
    }
    sleep_until_at_least(value);
  }

  // The same wait without the spin: sleeps at once unless the value is
  // already there.
  void sleep_until_at_least(int value) const {
    for (;;) {
      const int seen = word_.fetch_or(sleeping_bit, std::memory_order_acq_rel) | sleeping_bit;
      if ((seen & value_mask) >= value) return;
      sleep_while(seen);
    }
  }

 private:
  static constexpr int sleeping_bit = 1 << 30;
  static constexpr int value_mask = sleeping_bit - 1;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

#if defined(__linux__)
  int *futex_word() const { return reinterpret_cast<int *>(const_cast<std::atomic<int> *>(&word_)); }
  // Returns at once if the word no longer holds `seen`; otherwise sleeps
  // until woken (or spuriously).
  void sleep_while(int seen) const {
    syscall(SYS_futex, futex_word(), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
  }
  void wake_all() { syscall(SYS_futex, futex_word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0); }
#else
  void sleep_while(int) const { std::this_thread::yield(); }
  void wake_all() {}
#endif

  static_assert(sizeof(std::atomic<int>) == sizeof(int), "the counter is waited on as a plain int");
  mutable std::atomic<int> word_;
};

// A barrier of the thread team, on the wait policy above. Every arrival is
// a release-acquire increment of `arrived`, so the last arrival has
// acquired what every thread wrote before the barrier; it then publishes the
// next generation, which every waiter acquires before going on.
class TeamBarrier {
 public:
  // Every thread of a team of `team` threads calls it; none returns before
  // all have called it. A barrier serves fewer than 2^30 waits.
  void wait(int team) {
    if (team <= 1) return;
    const int generation = generation_.load();
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == team - 1) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.store(generation + 1);
      return;
    }
    generation_.wait_at_least(generation + 1);
  }

 private:
  alignas(64) std::atomic<int> arrived_{0};
  alignas(64) TeamCounter generation_;
};

#endif
