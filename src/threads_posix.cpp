// SPDX-License-Identifier: MIT
// The numbered readers' table lock on POSIX systems, and what a fork does
// to it.
#include <pthread.h>

#include "threads.h"

namespace rowfetch {

namespace {

pthread_mutex_t table_mutex = PTHREAD_MUTEX_INITIALIZER;
bool fork_handlers_registered = false; // under the lock

void take_lock()
{
    pthread_mutex_lock(&table_mutex);
}

void drop_lock()
{
    pthread_mutex_unlock(&table_mutex);
}

// The thread that forks holds the lock across the fork, so no other thread
// of the parent can hold it then: the child gets the table whole, and the
// lock held by its one thread.
void in_child()
{
    forget_readers_in_use();
    drop_lock();
}

} // namespace

void lock_table()
{
    take_lock();
    if (!fork_handlers_registered) {
        fork_handlers_registered = true;
        pthread_atfork(take_lock, drop_lock, in_child);
    }
}

void unlock_table()
{
    drop_lock();
}

} // namespace rowfetch
