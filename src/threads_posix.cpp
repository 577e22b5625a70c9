// SPDX-License-Identifier: MIT
// Readers' memory and fork on POSIX systems.
#include <atomic>
#include <pthread.h>
#include <sys/mman.h>

#include "threads.h"

namespace rowfetch {

// The private anonymous mapping comes back zeroed from the system, as take_memory promises; mmap
// reports failure as MAP_FAILED, not null, so that value is turned into null here.
void *take_memory(std::size_t size)
{
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void give_memory_back(void *p, std::size_t size)
{
    ::munmap(p, size);
}

namespace {
constinit std::atomic<bool> fork_handler_registered{false};
} // namespace

void close_in_children_of_fork()
{
    // The relaxed load lets every later call cost one load, and the exchange lets only one of
    // several racing first callers register the handler, so a child runs forget_readers_in_use
    // once per fork.
    if (!fork_handler_registered.load(std::memory_order_relaxed) &&
        !fork_handler_registered.exchange(true, std::memory_order_relaxed))
        pthread_atfork(nullptr, nullptr, forget_readers_in_use);
}

} // namespace rowfetch
