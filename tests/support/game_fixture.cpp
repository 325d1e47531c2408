// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/game_fixture.hpp"
