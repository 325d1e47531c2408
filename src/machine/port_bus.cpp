// SPDX-License-Identifier: GPL-2.0-or-later
#include "machine/port_bus.hpp"

namespace retrace {

// Routes each port access through one map from port number to device.
void PortBus::attach(std::uint16_t port, PortDevice* device) { devices_[port] = device; }

void PortBus::detach(std::uint16_t port) { devices_.erase(port); }

void PortBus::out(std::uint16_t port, std::uint8_t value) {
    // A lookup with find adds no entry, where indexing would insert a null device for an unknown
    // port.
    auto it = devices_.find(port);
    if (it != devices_.end()) it->second->portWrite(port, value);
}

std::uint8_t PortBus::in(std::uint16_t port) {
    auto it = devices_.find(port);
    return it != devices_.end() ? it->second->portRead(port) : 0;
}

}  // namespace retrace
