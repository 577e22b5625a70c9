// SPDX-License-Identifier: MIT
#include "classic_reader.h"

namespace rowfetch {

// All zero, so it takes no room in the file: loading the library runs no
// code of ours.
constinit ClassicReader classic{};

} // namespace rowfetch
