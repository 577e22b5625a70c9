// SPDX-License-Identifier: MIT
// The open file on Windows: a HANDLE from CreateFile, read with ReadFile.
// Going below the C runtime leaves no end-of-file mark to clear, lets a
// name be tried in UTF-8, keeps the handle out of child processes (no
// SECURITY_ATTRIBUTES: not inheritable), and leaves the system's own code
// for a failure in the thread's last-error value.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <utility>

#include "file_io.h"
#include "reader_state.h"
#include "threads.h"

namespace rowfetch {

namespace {

// Other readers and writers are not locked out, and the file may be
// renamed or deleted while it is open, as on POSIX: a writer's log
// rotation goes on while a reader follows the log.
constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// True for well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF) with at least one byte above 0x7F: a name that could only have
// been meant as UTF-8 if it was not meant in the ANSI code page.
bool is_utf8_beyond_ascii(const unsigned char *s)
{
    bool beyond = false;
    while (*s != 0) {
        unsigned c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        beyond = true;
        int extra;
        unsigned cp, least;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((s[i] & 0xC0) != 0x80) // a NUL stops here too
                return false;
            cp = cp << 6 | (s[i] & 0x3Fu);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        s += extra + 1;
    }
    return beyond;
}

// Whether a failed ANSI open found no file under that name.  Only then may
// the name be meant in UTF-8: a file that exists but is locked or denied
// must fail as itself, not send the open to another file.
bool names_nothing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

// What an open asks for: to read the file, or only to look at which file
// a name names (a folder included).
struct Access {
    DWORD rights;
    DWORD flags;
};
constexpr Access reading{GENERIC_READ, FILE_ATTRIBUTE_NORMAL};
constexpr Access looking{0, FILE_FLAG_BACKUP_SEMANTICS};

HANDLE open_wide(const wchar_t *name, Access a)
{
    return CreateFileW(name, a.rights, share, nullptr, OPEN_EXISTING, a.flags, nullptr);
}

HANDLE open_utf8(const char *name, Access a)
{
    // Each UTF-16 unit takes at least one byte of UTF-8.
    wchar_t wide[name_max + 1];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, name_max + 1) == 0)
        return INVALID_HANDLE_VALUE;
    return open_wide(wide, a);
}

// The short names of LineOpen: the ANSI code page first, as the C runtime
// would; UTF-8 only for a name that opens nothing that way.  A directory
// fails either way: CreateFile opens one only with
// FILE_FLAG_BACKUP_SEMANTICS.
HANDLE open_short(const char *name, Access a)
{
    HANDLE h = CreateFileA(name, a.rights, share, nullptr, OPEN_EXISTING, a.flags, nullptr);
    if (h == INVALID_HANDLE_VALUE && names_nothing(GetLastError()) &&
        is_utf8_beyond_ascii(reinterpret_cast<const unsigned char *>(name)))
        h = open_utf8(name, a);
    return h;
}

// Memory for a long name, taken only while it is opened.
struct WideName {
    wchar_t *chars = nullptr;
    std::size_t count = 0;
    WideName() = default;
    WideName(const WideName &) = delete;
    WideName &operator=(const WideName &) = delete;
    ~WideName() { release(); }
    bool take(std::size_t n)
    {
        release();
        chars = static_cast<wchar_t *>(take_memory(n * sizeof(wchar_t)));
        count = chars != nullptr ? n : 0;
        return chars != nullptr;
    }
    void release()
    {
        if (chars != nullptr)
            give_memory_back(chars, count * sizeof(wchar_t));
        chars = nullptr;
        count = 0;
    }
};

// name in UTF-16, from code page cp (strictly for UTF-8), or false with
// the system's reason.
bool widen(const char *name, UINT cp, WideName &wide)
{
    const DWORD strict = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int n = MultiByteToWideChar(cp, strict, name, -1, nullptr, 0);
    if (n == 0)
        return false;
    if (!wide.take(static_cast<std::size_t>(n))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return MultiByteToWideChar(cp, strict, name, -1, wide.chars, n) != 0;
}

// A name the system opens past MAX_PATH: made absolute, and given the
// \\?\ prefix (\\?\UNC\ for \\server\share), which also turns off the
// rest of the system's parsing of the name, so that is done first.
bool extend(WideName &wide)
{
    const wchar_t *name = wide.chars;
    if (wcslen(name) < MAX_PATH || wcsncmp(name, L"\\\\?\\", 4) == 0 || wcsncmp(name, L"\\\\.\\", 4) == 0)
        return true;
    const DWORD n = GetFullPathNameW(name, 0, nullptr, nullptr);
    if (n == 0)
        return false;
    WideName full;
    if (!full.take(n + 8)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // Room before the path for the prefix, written over its first
    // backslash for a UNC name.
    wchar_t *path = full.chars + 8;
    if (GetFullPathNameW(name, n, path, nullptr) == 0)
        return false;
    const bool unc = path[0] == L'\\' && path[1] == L'\\';
    wchar_t *start = unc ? path - 6 : path - 4;
    std::memcpy(start, unc ? L"\\\\?\\UNC" : L"\\\\?\\", (unc ? 7 : 4) * sizeof(wchar_t));
    std::memmove(full.chars, start, (wcslen(start) + 1) * sizeof(wchar_t));
    std::swap(wide.chars, full.chars);
    std::swap(wide.count, full.count);
    return true;
}

HANDLE open_widened(const char *name, UINT cp, Access a)
{
    WideName wide;
    if (!widen(name, cp, wide) || !extend(wide))
        return INVALID_HANDLE_VALUE;
    return open_wide(wide.chars, a);
}

// A name of any length: as open_short takes it, through UTF-16 so that it
// may pass MAX_PATH.
HANDLE open_long(const char *name, Access a)
{
    HANDLE h = open_widened(name, AreFileApisANSI() ? CP_ACP : CP_OEMCP, a);
    if (h == INVALID_HANDLE_VALUE && names_nothing(GetLastError()) &&
        is_utf8_beyond_ascii(reinterpret_cast<const unsigned char *>(name)))
        h = open_widened(name, CP_UTF8, a);
    return h;
}

HANDLE open_named(const char *name, int how, Access a)
{
    if ((how & ROWFETCH_UTF8_NAME) != 0)
        return open_widened(name, CP_UTF8, a);
    if ((how & any_length) != 0 && std::strlen(name) >= MAX_PATH)
        return open_long(name, a);
    return open_short(name, a);
}

HANDLE handle_of(FileHandle file)
{
    return reinterpret_cast<HANDLE>(file);
}

} // namespace

bool open_file(const char *name, FileHandle &file, int how)
{
    HANDLE h = open_named(name, how, reading);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    file = reinterpret_cast<FileHandle>(h);
    return true;
}

bool size_of(FileHandle file, long long &size)
{
    LARGE_INTEGER n;
    if (!GetFileSizeEx(handle_of(file), &n))
        return false;
    size = n.QuadPart;
    return true;
}

bool may_wait(FileHandle file)
{
    return GetFileType(handle_of(file)) != FILE_TYPE_DISK;
}

// A file is its volume's serial number and its index there.
bool identity_of(FileHandle file, unsigned long long &id)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_of(file), &info))
        return false;
    id = fold_identity(info.dwVolumeSerialNumber,
                       static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
    return true;
}

int names_another(const char *name, int how, FileHandle file)
{
    BY_HANDLE_FILE_INFORMATION open_one, named;
    if (!GetFileInformationByHandle(handle_of(file), &open_one))
        return -1;
    HANDLE h = open_named(name, how, looking);
    if (h == INVALID_HANDLE_VALUE)
        return names_nothing(GetLastError()) ? 1 : -1;
    const BOOL known = GetFileInformationByHandle(h, &named);
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!known) {
        SetLastError(error);
        return -1;
    }
    return named.dwVolumeSerialNumber != open_one.dwVolumeSerialNumber ||
           named.nFileIndexHigh != open_one.nFileIndexHigh || named.nFileIndexLow != open_one.nFileIndexLow;
}

bool seek_file(FileHandle file, long long offset)
{
    // A pipe's or a console's position moves nothing: refused, as POSIX
    // refuses it with ESPIPE.
    if (GetFileType(handle_of(file)) != FILE_TYPE_DISK) {
        set_error(Refusal::not_seekable);
        return false;
    }
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN) != 0;
}

void close_file(FileHandle file)
{
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

long read_file(FileHandle file, void *into, std::size_t size)
{
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(file), into, static_cast<DWORD>(size), &got, nullptr))
        return static_cast<long>(got);
    switch (GetLastError()) {
    case ERROR_BROKEN_PIPE: // every writer of a pipe has closed it: its end
        return 0;
    case ERROR_MORE_DATA: // a message-mode pipe: the rest of the message comes next
        return static_cast<long>(got);
    default:
        return -1;
    }
}

int system_error()
{
    return static_cast<int>(GetLastError());
}

void set_system_error(int code)
{
    SetLastError(static_cast<DWORD>(code));
}

void set_error(Refusal why)
{
    // In the order of Refusal.
    static constexpr DWORD codes[] = {ERROR_BUSY,           ERROR_INVALID_PARAMETER,   ERROR_FILENAME_EXCED_RANGE,
                                      ERROR_INVALID_HANDLE, ERROR_TOO_MANY_OPEN_FILES, ERROR_NOT_ENOUGH_MEMORY,
                                      ERROR_SEEK_ON_DEVICE};
    SetLastError(codes[static_cast<int>(why)]);
}

} // namespace rowfetch
