#include "machine/headless/headless_host.hpp"
