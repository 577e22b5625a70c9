#include "reader_state.h"

namespace rowfetch {

// Zero-initialised at compile time: loading the library runs no code of ours.
constinit ReaderState reader{};

} // namespace rowfetch
