// SPDX-License-Identifier: MIT
// The open file on POSIX systems: a descriptor from open(2), read(2).
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "file_io.h"

namespace rowfetch {

namespace {

// Whether fd is a directory, asked of getdents64, which only a directory
// answers without ENOTDIR.  Not fstat: glibc exports that only from 2.33
// on, and the library loads on glibc 2.17.
bool is_directory(int fd)
{
    alignas(8) char entries[512];
    return ::syscall(SYS_getdents64, fd, entries, sizeof entries) >= 0 || errno != ENOTDIR;
}

} // namespace

bool open_file(const char *name, FileHandle &file, int)
{
    // O_CLOEXEC at open: a child started from another thread in between
    // could otherwise still inherit the descriptor.
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (is_directory(fd)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    file = fd;
    return true;
}

void close_file(FileHandle file)
{
    ::close(static_cast<int>(file));
}

long read_file(FileHandle file, void *into, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(static_cast<int>(file), into, size);
        if (n >= 0)
            return static_cast<long>(n);
        // A signal handled by the host is not a read error.
        if (errno != EINTR)
            return -1;
    }
}

int system_error()
{
    return errno;
}

void set_system_error(int code)
{
    errno = code;
}

void set_error(Refusal why)
{
    // In the order of Refusal.
    static constexpr int codes[] = {EBUSY, EINVAL, ENAMETOOLONG, EBADF, EMFILE, ENOMEM};
    errno = codes[static_cast<int>(why)];
}

} // namespace rowfetch
