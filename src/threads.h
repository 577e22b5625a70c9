// SPDX-License-Identifier: MIT
// What the numbered readers need of threads, signals and fork: memory that
// a signal handler may take and give back, the claim of a reader's slot,
// and what a child of fork keeps.  One threads_*.cpp per platform.
#ifndef ROWFETCH_THREADS_H
#define ROWFETCH_THREADS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace rowfetch {

// Zeroed memory for one reader, or null, with nothing left for the host:
// the caller says why.  On POSIX straight from the system (mmap), not from
// malloc, whose lock a signal handler could find held by the code it
// interrupted.
void *take_memory(std::size_t size);
void give_memory_back(void *p, std::size_t size);

// Where the system has fork: makes a child close the readers that other
// threads of its parent were using at the fork, with
// forget_readers_in_use.  The first open asks for it; later calls cost a
// load.
void close_in_children_of_fork();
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
