// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O port bus: devices register at port numbers; a port with no device
// ignores what is written to it and reads 0, like an empty ISA address.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace retrace {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual void portWrite(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint8_t portRead(std::uint16_t port) = 0;
};

class PortBus {
public:
    // Puts a device behind a port; a later registration at the same port
    // replaces the earlier one. The bus does not own the device.
    void attach(std::uint16_t port, PortDevice* device);
    void detach(std::uint16_t port);

    void out(std::uint16_t port, std::uint8_t value);
    std::uint8_t in(std::uint16_t port);

private:
    std::unordered_map<std::uint16_t, PortDevice*> devices_;
};

}  // namespace retrace
