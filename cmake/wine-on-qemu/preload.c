/* SPDX-License-Identifier: MIT */
/*
 * Test tooling, never shipped: preloaded into 32-bit Wine when it runs
 * under qemu-i386 user-mode emulation.  It works around two faults.
 *
 * 1. qemu-user 7.2 treats MAP_FIXED_NOREPLACE as a mere hint: where the
 * range asked for is taken it maps somewhere else and reports success.
 * Wine reserves its fixed regions that way and then stops at start
 * ("failed to map the shared user data: c0000018").  This gives Wine the
 * kernel's answer instead: the stray mapping is undone and the call fails
 * with EEXIST.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

static void *map(void *addr, size_t length, int prot, int flags, int fd, uint64_t offset)
{
    if (offset % 4096 != 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void *got = (void *)syscall(SYS_mmap2, addr, length, prot, flags, fd, (unsigned long)(offset / 4096));
    if (got == MAP_FAILED || !(flags & MAP_FIXED_NOREPLACE) || got == addr)
        return got;
    munmap(got, length);
    errno = EEXIST;
    return MAP_FAILED;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    return map(addr, length, prot, flags, fd, (uint64_t)(uint32_t)offset);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    return map(addr, length, prot, flags, fd, (uint64_t)offset);
}

/* The Linux programs that Wine starts natively (wineserver, or the loader
 * script of a child process) must not be handed a 32-bit library to
 * preload; the loader script names it again for each emulated child. */
__attribute__((constructor)) static void forget_preload(void)
{
    unsetenv("LD_PRELOAD");
}

/*
 * 2. Wine's server kills a process that is still on its way out a moment
 * after it asked to end; under emulation that way out is slow, and now and
 * then the process dies of SIGKILL with its exit status lost.  Where the
 * test runner asks for it (ROWFETCH_EXIT_DIR), the status the process
 * exits with is first written to <dir>/<pid>.
 */
static void record_exit(int status)
{
    const char *dir = getenv("ROWFETCH_EXIT_DIR");
    char path[4096], text[16];
    int fd, n;
    if (dir == NULL || snprintf(path, sizeof path, "%s/%d", dir, (int)getpid()) >= (int)sizeof path)
        return;
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    n = snprintf(text, sizeof text, "%d\n", status & 0xff);
    if (write(fd, text, (size_t)n) != n)
        unlink(path);
    close(fd);
}

__attribute__((noreturn)) void exit(int status)
{
    void (*real_exit)(int) = (void (*)(int))dlsym(RTLD_NEXT, "exit");
    record_exit(status);
    real_exit(status);
    for (;;)
        syscall(SYS_exit_group, status);
}

__attribute__((noreturn)) void _exit(int status)
{
    record_exit(status);
    for (;;)
        syscall(SYS_exit_group, status);
}
