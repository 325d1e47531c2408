/*
 * The window host's factory, which throws NoDisplayError whatever the options.
 */
#include "machine/sdl/sdl_host.hpp"

namespace retrace {

std::unique_ptr<Host> makeSdlHost(const SdlOptions&) { throw NoDisplayError("the window host is not built yet"); }

}  // namespace retrace
