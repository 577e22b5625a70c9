// SPDX-License-Identifier: MIT
// Pipes hand over a line as soon as its line feed arrives, and their end
// once every writer is gone; a child process never holds the open file.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using host::api;

// How long a writer waits for the reader to take a line before it gives up
// and closes the pipe; a reader that waits for a full block gets its line
// only then, and the writer's report fails the test.
constexpr auto patience = std::chrono::seconds(10);

class Pipes : public host::ReaderTest {};
class Children : public host::ReaderTest {};

#ifndef _WIN32

// A FIFO in folder, named into name, and its far end held open for
// writing, so that its reader meets no end of the file between writes:
// the writer's descriptor, or -1.
int held_fifo(const std::filesystem::path &folder, std::string &name)
{
    name = (folder / "fifo").string();
    if (mkfifo(name.c_str(), 0600) != 0)
        return -1;
    return ::open(name.c_str(), O_RDWR);
}

// The writer keeps the FIFO open between its lines; each of them must reach
// the reader before the next is written.
TEST_F(Pipes, FifoLineArrivesWithItsLineFeed)
{
    const std::string name = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    std::promise<void> took_first;
    std::future<bool> writer = std::async(std::launch::async, [&] {
        int fd = ::open(name.c_str(), O_WRONLY);
        if (fd < 0)
            return false;
        bool in_time = ::write(fd, "first\r\n", 7) == 7 &&
                       took_first.get_future().wait_for(patience) == std::future_status::ready &&
                       ::write(fd, "second\n", 7) == 7;
        ::close(fd);
        return in_time;
    });
    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK); // waits for the writer
    EXPECT_EQ(host::fetch(16), host::delivered("first", 16));
    took_first.set_value();
    EXPECT_EQ(host::fetch_all(16), host::delivered_all({"second"}, 16));
    EXPECT_TRUE(writer.get()) << "the first line came only when the writer gave up waiting";
    EXPECT_EQ(api().close(), ROWFETCH_OK);
}

// Bytes of a line without its line feed are not a line yet: the call waits
// for the rest.
TEST_F(Pipes, FifoCallWaitsForTheLineFeed)
{
    std::string name;
    const int writer = held_fifo(dir.path(), name);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    ASSERT_EQ(::write(writer, "part", 4), 4);
    std::future<host::Row> row = std::async(std::launch::async, [] { return host::fetch(16); });
    // Bounded: a quarter of a second in which the call must go on waiting.
    EXPECT_EQ(row.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout)
        << "the call returned before the line feed came";
    ASSERT_EQ(::write(writer, "ial\n", 4), 4);
    EXPECT_EQ(row.get(), host::delivered("partial", 16));
    ::close(writer);
    EXPECT_EQ(api().close(), ROWFETCH_OK);
}

// A batch hands over the lines that have arrived and returns, while the
// writer still holds the FIFO open and the next line is half written; the
// half waits in the reader for the rest.
TEST_F(Pipes, BatchReturnsTheLinesThatHaveArrived)
{
    std::string name;
    const int writer = held_fifo(dir.path(), name);
    ASSERT_GE(writer, 0);
    const int n = api().open_ex(name.c_str());
    ASSERT_GT(n, 0);
    auto batch = [n] {
        std::string bytes(ROWFETCH_MANY_MIN, '\x5A');
        int got = api().fetch_many_ex(n, bytes.data(), ROWFETCH_MANY_MIN);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    };
    ASSERT_EQ(::write(writer, "one\r\ntwo\npart", 13), 13);
    std::future<std::string> first = std::async(std::launch::async, batch);
    ASSERT_EQ(first.wait_for(patience), std::future_status::ready) << "the batch waited for more than had arrived";
    EXPECT_EQ(first.get(), "one\ntwo\n");
    std::future<std::string> second = std::async(std::launch::async, batch);
    // Bounded: a quarter of a second in which the call must go on waiting.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout)
        << "the call returned without a whole line";
    ASSERT_EQ(::write(writer, "ial\nnext", 8), 8);
    EXPECT_EQ(second.get(), "partial\n");
    ::close(writer);
    EXPECT_EQ(batch(), "next\n");
    EXPECT_EQ(batch(), "");
    EXPECT_EQ(api().close_ex(n), ROWFETCH_OK);
}

// A writer that sends as much as a batch asks for at once, and then waits
// for the reader's answer: the batch returns those lines, whatever room
// is left in its buffer, rather than wait for more.
TEST_F(Pipes, BatchFilledByOneWriteReturnsAtOnce)
{
    std::string name;
    const int writer = held_fifo(dir.path(), name);
    ASSERT_GE(writer, 0);
    const int n = api().open_ex(name.c_str());
    ASSERT_GT(n, 0);
    std::string lines;
    for (int i = 0; i < 1024; ++i)
        lines += std::string(63, static_cast<char>('a' + i % 26)) + "\n";
    ASSERT_EQ(lines.size(), 65536u);
    ASSERT_EQ(::write(writer, lines.data(), lines.size()), 65536);
    std::future<std::string> first = std::async(std::launch::async, [n] {
        std::string bytes(262144, '\x5A');
        const int got = api().fetch_many_ex(n, bytes.data(), 262144);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    });
    // Bounded: the lines are there; a call that waits for more is wrong.
    const bool returned = first.wait_for(patience) == std::future_status::ready;
    ::close(writer);
    ASSERT_TRUE(returned) << "the batch waited for the writer";
    EXPECT_TRUE(first.get() == lines);
    EXPECT_EQ(api().close_ex(n), ROWFETCH_OK);
}

// A writer hands over lines of every length in chunks of random sizes,
// pausing now and then: the batches, one after another, hold exactly the
// lines of the same bytes read from a file.
TEST_F(Pipes, BatchesOverChunksOfEverySize)
{
    std::mt19937 rng(5);
    std::string content;
    for (int i = 0; i < 400; ++i) {
        const std::size_t length = rng() % 8 == 0 ? 16380 + rng() % 40 : rng() % 200;
        content.append(length, static_cast<char>('a' + i % 26));
        content += rng() % 5 == 0 ? "\r\n" : "\n";
    }
    content += "last";
    const std::string file = dir.file("same.txt", content);
    std::string expected;
    const int from_file = api().open_ex(file.c_str());
    ASSERT_GT(from_file, 0);
    std::string bytes(ROWFETCH_MANY_MIN, '\0');
    for (int got; (got = api().fetch_many_ex(from_file, bytes.data(), ROWFETCH_MANY_MIN)) > 0;)
        expected.append(bytes, 0, static_cast<std::size_t>(got));
    api().close_ex(from_file);

    const std::string name = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    std::future<bool> writer = std::async(std::launch::async, [&] {
        int fd = ::open(name.c_str(), O_WRONLY);
        if (fd < 0)
            return false;
        std::mt19937 chunks(6);
        bool written = true;
        for (std::size_t at = 0; at < content.size() && written;) {
            const std::size_t n = std::min<std::size_t>(1 + chunks() % 20000, content.size() - at);
            written = ::write(fd, content.data() + at, n) == static_cast<ssize_t>(n);
            at += n;
            if (chunks() % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::close(fd);
        return written;
    });
    const int n = api().open_ex(name.c_str()); // waits for the writer
    ASSERT_GT(n, 0);
    std::string rows;
    std::vector<char> buffer(ROWFETCH_MANY_MIN + 5000);
    for (int got; (got = api().fetch_many_ex(n, buffer.data(), static_cast<int>(buffer.size()))) > 0;)
        rows.append(buffer.data(), static_cast<std::size_t>(got));
    EXPECT_TRUE(writer.get());
    EXPECT_TRUE(rows == expected) << rows.size() << " bytes of rows from the FIFO, " << expected.size()
                                  << " from the file";
    EXPECT_EQ(api().close_ex(n), ROWFETCH_OK);
}

// Whether a shell started by system() holds a descriptor of name.
bool child_holds(const std::string &name)
{
    const std::string command = "ls -l /proc/$$/fd | grep -q -F '" + name + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Children, ChildDoesNotInheritTheOpenFile)
{
    const std::string name = dir.file("held.txt", "line\n");
    // The check itself: a descriptor opened without close-on-exec is seen.
    int inherited = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(inherited, 0);
    ASSERT_TRUE(child_holds(name)) << "the check cannot see inherited descriptors";
    ::close(inherited);

    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    EXPECT_FALSE(child_holds(name));
    EXPECT_EQ(host::fetch(8), host::delivered("line", 8));
    EXPECT_EQ(api().close(), ROWFETCH_OK);
}

#else

// Starts the wait_child program beside this test program with arguments,
// as _spawnv does for a host: with every inheritable handle.  Returns the
// child's process handle, which exited_well() lets go.
intptr_t start_child(std::initializer_list<std::string> args)
{
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string child(self, n);
    child = child.substr(0, child.find_last_of("\\/") + 1) + "rowfetch_wait_child.exe";
    std::vector<const char *> argv{child.c_str()};
    for (const std::string &arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return _spawnv(_P_NOWAIT, child.c_str(), argv.data());
}

// Whether the child ended, within 30 s, with status 0.
bool exited_well(intptr_t child)
{
    DWORD status = 1;
    bool ended = WaitForSingleObject(reinterpret_cast<HANDLE>(child), 30000) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(reinterpret_cast<HANDLE>(child), &status) && status == 0;
    CloseHandle(reinterpret_cast<HANDLE>(child));
    return ended;
}

// A byte-mode named pipe whose server, another process, writes a line,
// waits for the reader to take it, writes another and closes: the close is
// the pipe's end.
TEST_F(Pipes, NamedPipeLineArrivesWithItsLineFeed)
{
    const std::string id = std::to_string(GetCurrentProcessId());
    const std::string name = "\\\\.\\pipe\\rowfetch-test-" + id;
    const std::string ready_name = "rowfetch-test-ready-" + id, took_name = "rowfetch-test-took-" + id;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ready_name.c_str());
    HANDLE took = CreateEventA(nullptr, TRUE, FALSE, took_name.c_str());
    ASSERT_TRUE(ready != nullptr && took != nullptr);
    intptr_t writer = start_child({"pipe-writer", name, ready_name, took_name});
    ASSERT_NE(writer, -1) << "cannot start rowfetch_wait_child.exe";
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0) << "the writer made no pipe within 30 s";

    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    EXPECT_EQ(host::fetch(16), host::delivered("first", 16));
    SetEvent(took);
    EXPECT_EQ(host::fetch_all(16), host::delivered_all({"second"}, 16));
    EXPECT_TRUE(exited_well(writer)) << "the first line came only when the writer gave up waiting";
    EXPECT_EQ(api().close(), ROWFETCH_OK);
    CloseHandle(ready);
    CloseHandle(took);
}

// A child that inherited a handle of the file keeps it open after the
// host's own handle is gone; an exclusive open then fails.
bool openable_exclusively(const std::string &name)
{
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool finish(intptr_t child, HANDLE done)
{
    SetEvent(done);
    return exited_well(child);
}

TEST_F(Children, ChildDoesNotInheritTheOpenFile)
{
    const std::string name = dir.file("held.txt", "line\n");
    const std::string event = "rowfetch-test-child-" + std::to_string(GetCurrentProcessId());
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    ASSERT_NE(done, nullptr);

    // The check itself: an inheritable handle passed to the child is seen.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE own = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(own, INVALID_HANDLE_VALUE);
    intptr_t child = start_child({event});
    ASSERT_NE(child, -1) << "cannot start rowfetch_wait_child.exe";
    CloseHandle(own);
    EXPECT_FALSE(openable_exclusively(name)) << "the check cannot see inherited handles";
    EXPECT_TRUE(finish(child, done));
    ResetEvent(done);

    ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK);
    child = start_child({event});
    ASSERT_NE(child, -1);
    EXPECT_EQ(api().close(), ROWFETCH_OK);
    EXPECT_TRUE(openable_exclusively(name)) << "the child holds the file the host closed";
    EXPECT_TRUE(finish(child, done));
    CloseHandle(done);
}

#endif

} // namespace
