// SPDX-License-Identifier: MIT
// The system's side of the library: the open file as the operating system
// hands it out (one descriptor or handle, read with one system call per
// refill), the code a failed call leaves for the host, the lock of the
// reader table, and whether the process has one thread.  Each platform has
// its own file_io_*.cpp; only_thread() below is the one platform test made
// here, where it can be inlined; nothing else in the library knows which
// platform it is.
#ifndef ROWFETCH_FILE_IO_H
#define ROWFETCH_FILE_IO_H

#include <cstddef>
#include <cstdint>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

namespace rowfetch {

// A POSIX file descriptor or a Windows HANDLE.
using FileHandle = std::intptr_t;

// Opens name for reading, shared with other readers and writers and never
// inherited by child processes.  False for anything that is not a readable
// file (a directory included), with the system's reason left for the host.
bool open_file(const char *name, FileHandle &file);
void close_file(FileHandle file);
// One read of what the file has now, at most size bytes: the bytes read,
// 0 when it has none (end of a file, or a pipe whose writers are gone),
// -1 on a read error, the system's reason left for the host.  Waits only
// as long as the system call does.
long read_file(FileHandle file, void *into, std::size_t size);

// The library's own reasons for refusing a call.  set_error leaves the
// platform's code for each where the host reads it (errno, or the
// thread's last-error value); its tables follow this order.
enum class Refusal { busy, invalid_argument, name_too_long, not_open, no_room, no_memory };
void set_error(Refusal why);

// The lock around the numbered readers' table: held only to take or give
// back a slot, never across a call to the system that may wait.
void lock_table();
void unlock_table();

// True only where the system vouches that the calling thread is the
// process's only one, and so that no other call can be running: then a
// reader is claimed without a locked instruction, which on x86 would wait
// for every store before it, the previous row's included.  glibc says so
// in __libc_single_threaded (it becomes false before a second thread
// starts); elsewhere nothing as cheap says so, and this is false.
inline bool only_thread()
{
#if __has_include(<sys/single_threaded.h>)
    return __libc_single_threaded != 0;
#else
    return false;
#endif
}

} // namespace rowfetch

#endif
