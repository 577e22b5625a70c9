// SPDX-License-Identifier: MIT
// The call-space run as a fuzz target: an input is decoded into a file,
// options and a sequence of calls (callspace::decoded_case), which run on
// the library against callspace::Model.  A difference aborts, printing the
// case.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "callspace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const loader::Api api = loader::load(ROWFETCH_TEST_LIBRARY);
    const callspace::Case c = callspace::decoded_case(data, size);
    const callspace::Outcome outcome = callspace::run(api, c);
    if (!outcome.failed())
        return 0;
    std::fprintf(stderr, "%s\n  at call %zu of\n%s", outcome.problem.c_str(), outcome.step,
                 callspace::describe(c, outcome.step).c_str());
    std::abort();
}
