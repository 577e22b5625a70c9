// SPDX-License-Identifier: MIT
// Windows hosts may bind the functions by ordinal as well as by name.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "host.h"

namespace {

TEST(Exports, OrdinalsNameTheSameFunctions)
{
    // The host's loaded library handle is cast back to an HMODULE so that GetProcAddress can look
    // its exports up by name and by ordinal.
    auto module = static_cast<HMODULE>(host::api().module);
    const char *const names[] = {"LineInit",   "LineOpen",   "RowFetch",   "LineClose",
                                 "LineOpenEx", "RowFetchEx", "LineCloseEx", "RowFetchManyEx",
                                 "LineOpenWithEx", "RowInfoEx", "LineSeekEx", "LineRangeEx"};
    // Ordinal n must resolve to the same address as names[n - 1]: ordinal 3 and "RowFetch", for
    // example, both have to give the one function.
    for (WORD ordinal = 1; ordinal <= 12; ++ordinal) {
        FARPROC by_name = GetProcAddress(module, names[ordinal - 1]);
        EXPECT_NE(by_name, nullptr) << names[ordinal - 1];
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), by_name) << ordinal;
    }
    // No export may sit at ordinal 13, so the ordinals stop at the twelve names above.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(13)), nullptr);
    // stdcall decorations stay out of the export names.
    EXPECT_EQ(GetProcAddress(module, "LineOpen@4"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_LineOpen@4"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "RowFetchEx@12"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "RowFetchManyEx@12"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "RowInfoEx@12"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "LineRangeEx@20"), nullptr);
}

} // namespace
#endif
