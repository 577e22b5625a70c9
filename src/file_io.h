// SPDX-License-Identifier: MIT
// The system's side of the open file: one descriptor or handle, read with
// one system call per refill, and the code a failed call leaves for the
// host.  Each platform has its own file_io_*.cpp.
#ifndef ROWFETCH_FILE_IO_H
#define ROWFETCH_FILE_IO_H

#include <cstddef>
#include <cstdint>

namespace rowfetch {

// A POSIX file descriptor or a Windows HANDLE.
using FileHandle = std::intptr_t;

// How open_file takes a name: ROWFETCH_UTF8_NAME, and any_length for a
// name longer than ROWFETCH_NAME_MAX, which only LineOpenWithEx passes.
inline constexpr int any_length = 0x10000;

// Opens name for reading, shared with other readers and writers and never
// inherited by child processes.  False for anything that is not a readable
// file (a directory included), with the system's reason left for the host.
bool open_file(const char *name, FileHandle &file, int how = 0);
void close_file(FileHandle file);
// One read of what the file has now, at most size bytes: the bytes read,
// 0 when it has none (end of a file, or a pipe whose writers are gone),
// -1 on a read error, the system's reason left for the host.  Waits only
// as long as the system call does.
long read_file(FileHandle file, void *into, std::size_t size);

// The open file's size now: false, with the system's reason, where the
// system gives none.
bool size_of(FileHandle file, long long &size);
// Whether a read of the open file may wait for a writer: a pipe, FIFO,
// socket or terminal, as against a file or a disk, which a read never
// waits on.  Where the system does not tell, it may.
bool may_wait(FileHandle file);
// The open file's identity: its device and inode, or its volume's serial
// number and its file index there, folded into 64 bits.
bool identity_of(FileHandle file, unsigned long long &id);
// Whether name, taken as open_file takes it with how, now names another
// file than file, or none: 1 or 0, or -1 with the system's reason.
int names_another(const char *name, int how, FileHandle file);
// Moves the reading position of file to offset from its start: false,
// with the system's reason, for a pipe, FIFO or device.
bool seek_file(FileHandle file, long long offset);

// Folds a volume or device number into a file number: two files of one
// volume never fold to the same value.
inline unsigned long long fold_identity(unsigned long long volume, unsigned long long file)
{
    return file ^ (volume * 0x9E3779B97F4A7C15ull);
}

// The library's own reasons for refusing a call.  set_error leaves the
// platform's code for each where the host reads it (errno, or the
// thread's last-error value); its tables follow this order.
// The code the last failed system call left (errno, GetLastError), and a
// way to leave it again later.
int system_error();
void set_system_error(int code);

enum class Refusal { busy, invalid_argument, name_too_long, not_open, no_room, no_memory, not_seekable };
void set_error(Refusal why);

} // namespace rowfetch

#endif
