#include "host/headless/headless_host.hpp"
