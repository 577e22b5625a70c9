// SPDX-License-Identifier: MIT
// File names on Windows: the ANSI code page first, as the C runtime takes
// them, then UTF-8 for a name that opens nothing that way.
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "host.h"

namespace {

using host::api;

class WindowsNames : public host::ReaderTest {
protected:
    // Creates the file named by folder + wide and returns folder as bytes
    // in the ANSI code page (the temporary folder is ASCII).
    std::string create(const std::wstring &wide, const std::string &content)
    {
        std::wstring full = dir.path().wstring() + L"\\" + wide;
        HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD wrote = 0;
        WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr);
        CloseHandle(h);
        return dir.path().string() + "\\";
    }
    // wide in the ANSI code page, or "" where the code page lacks a character.
    static std::string ansi(const std::wstring &wide)
    {
        char bytes[64];
        BOOL lossy = FALSE;
        int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, bytes, sizeof bytes, nullptr,
                                    &lossy);
        return n == 0 || lossy ? std::string() : std::string(bytes);
    }
    // In code page 1252 the name "caf\u00C3\u00A9.txt" is the bytes of
    // "caf\u00E9.txt" in UTF-8.  Creates both files and returns the first's
    // name as those bytes.
    static bool code_page_has_lookalikes() { return ansi(L"caf\u00C3\u00A9.txt") == "caf\xC3\xA9.txt"; }
    std::string lookalikes(const std::string &in_code_page, const std::string &in_utf8)
    {
        create(L"caf\u00E9.txt", in_utf8);
        return create(L"caf\u00C3\u00A9.txt", in_code_page) + "caf\xC3\xA9.txt";
    }
    void expect_reads(const std::string &name, const char *line)
    {
        ASSERT_EQ(api().open(name.c_str()), ROWFETCH_OK) << name;
        EXPECT_EQ(host::fetch(16), host::delivered(line, 16));
        EXPECT_EQ(api().close(), ROWFETCH_OK);
    }
};

// U+1F600 is in no ANSI code page: only UTF-8 can name the file.
TEST_F(WindowsNames, NameBeyondTheCodePageOpensAsUtf8)
{
    std::string folder = create(L"smile-\U0001F600.txt", "smile\n");
    expect_reads(folder + "smile-\xF0\x9F\x98\x80.txt", "smile");
}

TEST_F(WindowsNames, NameInTheCodePageOpensAsAnsiAndAsUtf8)
{
    std::string folder = create(L"caf\u00E9.txt", "cafe\n");
    expect_reads(folder + "caf\xC3\xA9.txt", "cafe");
    const std::string name = ansi(L"caf\u00E9.txt");
    if (name.empty())
        GTEST_SKIP() << "U+00E9 is not in this system's ANSI code page " << GetACP();
    expect_reads(folder + name, "cafe");
}

// While the code page's name of the two lookalikes is locked, opening it
// must fail, not open the other.
TEST_F(WindowsNames, LockedAnsiNameIsNotRetriedAsUtf8)
{
    if (!code_page_has_lookalikes())
        GTEST_SKIP() << "U+00C3 U+00A9 are not the bytes C3 A9 in this system's ANSI code page " << GetACP();
    const std::string name = lookalikes("locked\n", "other\n");
    expect_reads(name, "locked");

    HANDLE lock = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(api().open(name.c_str()), ROWFETCH_ERROR);
    EXPECT_EQ(api().close(), ROWFETCH_ERROR);
    CloseHandle(lock);
    expect_reads(name, "locked");
}

// The same two names: with ROWFETCH_UTF8_NAME the bytes are UTF-8 and
// nothing else, so they reach the file the code page would have missed.
TEST_F(WindowsNames, Utf8NameOptionNeverTriesTheCodePage)
{
    if (!code_page_has_lookalikes())
        GTEST_SKIP() << "U+00C3 U+00A9 are not the bytes C3 A9 in this system's ANSI code page " << GetACP();
    const std::string name = lookalikes("code page\n", "utf-8\n");
    for (auto [options, line] : {std::pair{0, "code page"}, std::pair{ROWFETCH_UTF8_NAME, "utf-8"}}) {
        const int reader = api().open_with_ex(name.c_str(), options);
        ASSERT_GT(reader, 0) << options;
        char row[16];
        ASSERT_EQ(api().fetch_ex(reader, row, sizeof row), ROWFETCH_OK);
        EXPECT_STREQ(row, line);
        EXPECT_EQ(api().close_ex(reader), ROWFETCH_OK);
    }
    // Not UTF-8 at all: refused, never guessed at in the code page.
    const std::string latin1 = dir.path().string() + "\\caf\xE9.txt";
    EXPECT_EQ(api().open_with_ex(latin1.c_str(), ROWFETCH_UTF8_NAME), ROWFETCH_ERROR);
}

TEST_F(WindowsNames, MissingAndInvalidUtf8NamesAreRefused)
{
    // A lax decoder would turn the lone 0xC3 into U+FFFD and open this file.
    std::string folder = create(L"caf\uFFFD.txt", "replacement\n");
    for (const char *name : {"missing-\xC3\xA9.txt", "caf\xC3.txt", "caf\xC0\xA9.txt", "caf\xED\xA0\x80.txt"}) {
        EXPECT_EQ(api().open((folder + name).c_str()), ROWFETCH_ERROR) << name;
        EXPECT_EQ(api().close(), ROWFETCH_ERROR);
    }
}

} // namespace
#endif
