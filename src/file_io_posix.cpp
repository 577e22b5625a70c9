// SPDX-License-Identifier: MIT
// The open file on POSIX systems: a descriptor from open(2), read(2).
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_io.h"

namespace rowfetch {

bool open_file(const char *name, FileHandle &file)
{
    // O_CLOEXEC at open: a child started from another thread in between
    // could otherwise still inherit the descriptor.
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const int why = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (why != 0) {
        ::close(fd);
        errno = why;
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

void set_error(Refusal why)
{
    // In the order of Refusal.
    static constexpr int codes[] = {EBUSY, EINVAL, ENAMETOOLONG, EBADF, EMFILE, ENOMEM};
    errno = codes[static_cast<int>(why)];
}

namespace {
pthread_mutex_t table_mutex = PTHREAD_MUTEX_INITIALIZER;
} // namespace

void lock_table()
{
    pthread_mutex_lock(&table_mutex);
}

void unlock_table()
{
    pthread_mutex_unlock(&table_mutex);
}

} // namespace rowfetch
