// SPDX-License-Identifier: MIT
// Every slot of the numbered readers' table taken: the next open is
// refused with EMFILE and keeps nothing, and a slot given back is taken
// again.  Needs some 16,400 open files and 540 MB, so it runs with the
// large tests.
#ifndef _WIN32
#include <cerrno>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "host.h"

namespace {

TEST(ReaderTable, FullTableRefusesWithEmfile)
{
    constexpr int slots = 16384;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < slots + 100 && limit.rlim_max >= slots + 100) {
        limit.rlim_cur = slots + 100;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < slots + 100)
        GTEST_SKIP() << "this process may open only " << limit.rlim_cur << " files";
    host::TempDir dir;
    const std::string name = dir.file("f.txt", "row\n");
    std::vector<int> readers;
    for (int i = 0; i < slots; ++i) {
        readers.push_back(host::api().open_ex(name.c_str()));
        ASSERT_GT(readers.back(), 0) << i;
    }
    errno = 0;
    EXPECT_EQ(host::api().open_ex(name.c_str()), ROWFETCH_ERROR);
    EXPECT_EQ(errno, EMFILE);
    ASSERT_EQ(host::api().close_ex(readers.back()), ROWFETCH_OK);
    readers.back() = host::api().open_ex(name.c_str());
    EXPECT_GT(readers.back(), 0);
    for (int n : readers)
        EXPECT_EQ(host::api().close_ex(n), ROWFETCH_OK);
}

} // namespace
#endif
