#include "support/game_fixture.hpp"
