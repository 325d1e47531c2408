#include "app/sound_setup.hpp"

namespace retrace {

// Until the OPL2 device exists, ports 388h/389h go nowhere and the game is silent.
std::unique_ptr<SoundSetup> attachSound(Machine&, const SoundOptions&) { return std::make_unique<SoundSetup>(); }

}  // namespace retrace
