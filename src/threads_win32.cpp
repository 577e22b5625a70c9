// SPDX-License-Identifier: MIT
// The numbered readers' table lock on Windows, which has no fork.
#include <windows.h>

#include "threads.h"

namespace rowfetch {

namespace {
SRWLOCK table_lock = SRWLOCK_INIT;
} // namespace

void lock_table()
{
    AcquireSRWLockExclusive(&table_lock);
}

void unlock_table()
{
    ReleaseSRWLockExclusive(&table_lock);
}

} // namespace rowfetch
