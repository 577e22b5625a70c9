// The open file as the operating system hands it out: one descriptor or
// handle, read with one system call per refill.  Each platform has its own
// file_io_*.cpp; nothing else in the library knows which it is.
#ifndef ROWFETCH_FILE_IO_H
#define ROWFETCH_FILE_IO_H

#include <cstddef>
#include <cstdint>

namespace rowfetch {

// A POSIX file descriptor or a Windows HANDLE.
using FileHandle = std::intptr_t;

// Opens name for reading, shared with other readers and writers and never
// inherited by child processes.  False for anything that is not a readable
// file (a directory included).
bool open_file(const char *name, FileHandle &file);
void close_file(FileHandle file);
// One read of what the file has now, at most size bytes: the bytes read,
// 0 when it has none (end of a file, or a pipe whose writers are gone),
// -1 on a read error.  Waits only as long as the system call does.
long read_file(FileHandle file, void *into, std::size_t size);

} // namespace rowfetch

#endif
