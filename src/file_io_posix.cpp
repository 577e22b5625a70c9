// SPDX-License-Identifier: MIT
// The open file on POSIX systems: a descriptor from open(2), read(2).
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

// fstat and stat straight from the kernel, for the same reason; on 32-bit
// x86 their 64-bit forms, whose struct stat64 glibc shares with the kernel.
#if defined(__i386__)
using Status = struct stat64;
long status_of(int fd, Status &s)
{
    return ::syscall(SYS_fstat64, fd, &s);
}
long status_of(const char *name, Status &s)
{
    return ::syscall(SYS_stat64, name, &s);
}
#else
using Status = struct stat;
long status_of(int fd, Status &s)
{
    return ::syscall(SYS_fstat, fd, &s);
}
long status_of(const char *name, Status &s)
{
    return ::syscall(SYS_newfstatat, AT_FDCWD, name, &s, 0);
}
#endif

} // namespace

bool size_of(FileHandle file, long long &size)
{
    Status s;
    if (status_of(static_cast<int>(file), s) != 0)
        return false;
    size = static_cast<long long>(s.st_size);
    return true;
}

bool may_wait(FileHandle file)
{
    Status s;
    if (status_of(static_cast<int>(file), s) != 0)
        return true;
    return !S_ISREG(s.st_mode) && !S_ISBLK(s.st_mode);
}

bool identity_of(FileHandle file, unsigned long long &id)
{
    Status s;
    if (status_of(static_cast<int>(file), s) != 0)
        return false;
    id = fold_identity(static_cast<unsigned long long>(s.st_dev), static_cast<unsigned long long>(s.st_ino));
    return true;
}

int names_another(const char *name, int, FileHandle file)
{
    Status open_one, named;
    if (status_of(static_cast<int>(file), open_one) != 0)
        return -1;
    if (status_of(name, named) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 1 : -1;
    return named.st_dev != open_one.st_dev || named.st_ino != open_one.st_ino;
}

bool seek_file(FileHandle file, long long offset)
{
    return ::lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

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
    static constexpr int codes[] = {EBUSY, EINVAL, ENAMETOOLONG, EBADF, EMFILE, ENOMEM, ESPIPE};
    errno = codes[static_cast<int>(why)];
}

} // namespace rowfetch
