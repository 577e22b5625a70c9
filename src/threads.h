// SPDX-License-Identifier: MIT
// What the numbered readers need of threads, signals and fork: the lock of
// their table, and the claim of a reader's word.  The lock and the fork
// handlers are in threads_*.cpp, one per platform.
#ifndef ROWFETCH_THREADS_H
#define ROWFETCH_THREADS_H

#include <atomic>
#include <cstdint>

namespace rowfetch {

// The lock around the numbered readers' table: held only to find, fill or
// empty a slot, never across a call to the system that may wait.  The
// first lock registers, where the system has fork, handlers that keep a
// child's table usable: see forget_readers_in_use.
void lock_table();
void unlock_table();

// In the child of a fork, with the table lock held: the readers whose
// calls were running in other threads of the parent are closed, since
// those calls will never end there.
void forget_readers_in_use();

// Sets word to desired if it holds expected, in one step that neither
// another thread nor a signal handler on this one can come between; returns
// what word held.  A locked instruction on x86, which waits for every store
// before it: the price of telling a busy reader from an idle one.
inline std::uint32_t swap_if(std::atomic<std::uint32_t> &word, std::uint32_t expected, std::uint32_t desired)
{
    word.compare_exchange_strong(expected, desired, std::memory_order_acquire, std::memory_order_relaxed);
    return expected;
}

} // namespace rowfetch

#endif
