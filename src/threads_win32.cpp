// SPDX-License-Identifier: MIT
// Readers' memory on Windows, which has neither signal handlers that run
// on an interrupted thread nor fork.
#include <cstdlib>

#include "threads.h"

namespace rowfetch {

// From the C runtime's heap: VirtualAlloc would round each reader up to
// 64 KB of a 32-bit process's address space.
void *take_memory(std::size_t size)
{
    return std::calloc(1, size);
}

void give_memory_back(void *p, std::size_t)
{
    std::free(p);
}

void close_in_children_of_fork() {}

} // namespace rowfetch
