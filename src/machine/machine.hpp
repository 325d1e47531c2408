// SPDX-License-Identifier: GPL-2.0-or-later
// The machine: what stands in for the PC that the game was written for.
//
// It owns the mode-13h screen (320 × 200 palette indices), the VGA DAC with
// its 256 palette entries of 6-bit levels, the I/O port bus, the BIOS
// keyboard, the DOS time of day and the random generator of the language
// runtime, and it keeps the virtual time on which all of them run. It knows
// nothing of the game. A Host (headless, or a real window) is told when each
// refresh begins, so that it can pace it, feed it input and show it.
//
// The time model:
// - refresh n begins at n × DOTS_PER_REFRESH; refresh 0 begins at start();
// - waitRetrace() moves the time to the beginning of the next refresh;
// - each clock reading first moves the time on by one millisecond;
// - nothing else moves the time;
// - whenever the time passes the beginning of a refresh, that refresh begins:
//   the early observers run (the sound of the last refresh goes out), the
//   time keeper is told (it keeps the run's time line: it may have the
//   refresh re-run unseen), the host paces it and gathers input, the
//   observers run (scripted input, trace, screenshots), then the host shows
//   the screen as it stands.
//
// The machine's whole state is one value (MachineState): a machine put back
// to one goes on exactly as it went on from where it was taken.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/keyboard.hpp"
#include "machine/port_bus.hpp"
#include "machine/random.hpp"
#include "machine/time.hpp"

namespace retrace {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int SCREEN_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT;

// VGA ports.
constexpr std::uint16_t PORT_DAC_PIXEL_MASK = 0x3C6;
constexpr std::uint16_t PORT_DAC_READ_INDEX = 0x3C7;
constexpr std::uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
constexpr std::uint16_t PORT_DAC_DATA = 0x3C9;

struct Rgb6 {
    std::uint8_t r = 0, g = 0, b = 0;  // 0..63 each
    bool operator==(const Rgb6&) const = default;
};
using Palette = std::array<Rgb6, 256>;

// The fatal error of the runtime ("Illegal function call", "Out of memory"):
// thrown by the machine, reported and ended by the program's top level.
class FatalError : public std::runtime_error {
public:
    FatalError(std::string text, std::string where)
        : std::runtime_error(text + " in " + where), text_(std::move(text)), where_(std::move(where)) {}
    const std::string& text() const { return text_; }
    const std::string& where() const { return where_; }

private:
    std::string text_;
    std::string where_;
};

class Machine;

// What runs the machine in the world: a window, or nothing (headless).
class Host {
public:
    virtual ~Host() = default;
    // Refresh n begins: pace it (the window host sleeps to its deadline) and
    // gather the outside world's input into the keyboard.
    virtual void beginRefresh(Machine& machine, std::int64_t refresh) = 0;
    // Show the screen as it stands at the beginning of the refresh.
    virtual void present(const Machine& machine) = 0;
    // A palette entry has just been written (the window host times the
    // timing bar's tint of entry 0 on the real clock).
    virtual void paletteWritten(const Machine& /*machine*/, std::uint8_t /*index*/) {}
    // The fatal error's message has been printed: show it and wait for a key
    // (the headless host does not wait).
    virtual void fatalErrorShown(const std::string& /*message*/) {}
};

// Told first when a refresh begins (after the early observers): the run's
// time line, which keeps what a jump back in time needs and may have a
// refresh re-run unseen.
class TimeKeeper {
public:
    virtual ~TimeKeeper() = default;
    // Refresh n begins. False: it is re-run unseen, so neither the host nor
    // the observers are told of it.
    virtual bool refreshBegins(Machine& machine, std::int64_t refresh) = 0;
};

// Everything of the machine that decides what comes next. Not in it: the
// host, the observers and the devices on the port bus, which are the run's,
// and the refresh limit, which is the run's own too.
struct MachineState {
    std::array<std::uint8_t, SCREEN_BYTES> screen{};
    Palette palette{};
    std::uint8_t pixelMask = 0xFF;
    std::uint8_t dacWriteIndex = 0, dacReadIndex = 0;
    std::uint8_t dacWriteComponent = 0, dacReadComponent = 0;
    Rgb6 dacLatch{};
    bool displayModeSet = false;
    Keyboard::State keyboard{};
    RandomGenerator random{};
    std::uint32_t seedUsed = 0;
    // The run's own seed and time of day at refresh 0: a state of another
    // run brings its own.
    bool seeded = false;
    std::uint32_t seed = 0;
    std::int64_t startHundredths = 0;
    Dots now = 0;
    std::int64_t refresh = -1;
    bool started = false;
    bool endRequested = false;
    bool timeStopped = false;
    bool endingEscapeNext = false;
    bool operator==(const MachineState&) const = default;
};

struct MachineConfig {
    // Time of day at refresh 0, in hundredths of a second since midnight.
    std::int64_t startHundredths = 12LL * 60 * 60 * 100;
    // A fixed seed for the random generator, used instead of the clock reading.
    std::optional<std::uint32_t> seed;
    // Run refreshes 0..limit−1 only: at the beginning of refresh `limit` the
    // time stands still, waits return at once and key reads give Escape.
    std::optional<std::int64_t> refreshLimit;
};

class Machine final : public PortDevice {
public:
    explicit Machine(MachineConfig config = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine() override;

    void attachHost(Host* host) { host_ = host; }
    void attachTimeKeeper(TimeKeeper* keeper) { timeKeeper_ = keeper; }
    const MachineConfig& config() const { return config_; }

    // Begins refresh 0. Call once, after hosts and observers are attached.
    void start();

    // --- the whole state ---
    MachineState state() const;
    // Puts the machine back to `state` (its seed and clock too), silently:
    // nobody is told, no refresh begins. A state taken as a refresh began
    // stands at that refresh's beginning; resumeRefresh() then goes on with it.
    void restore(const MachineState& state);
    // Goes on with the refresh whose beginning the machine stands at, from the
    // time keeper on, as if it had just begun (the early observers have run
    // before the state was taken).
    void resumeRefresh();

    // --- screen and palette ---
    std::uint8_t* screen() { return m_.screen.data(); }
    const std::uint8_t* screen() const { return m_.screen.data(); }
    const Palette& palette() const { return m_.palette; }
    std::uint8_t pixelMask() const { return m_.pixelMask; }
    // Mode 13h through the video BIOS: screen cleared to index 0, the
    // palette loaded with its defaults (entry 0 black; the game writes every
    // other entry it draws with, so the rest are left black here).
    void setDisplayMode();
    // The mode that was active before start-up is set again.
    void restoreDisplayMode();
    bool inDisplayMode() const { return m_.displayModeSet; }

    // --- I/O ports ---
    PortBus& ports() { return ports_; }
    void outPort(std::uint16_t port, std::uint8_t value) { ports_.out(port, value); }
    std::uint8_t inPort(std::uint16_t port) { return ports_.in(port); }

    // --- retrace and clock ---
    // Waits for the next vertical retrace and returns as the display begins
    // scanning the new frame: the time moves to the next refresh's beginning.
    void waitRetrace();
    // DOS time of day in seconds since midnight, in hundredths, in single
    // precision; one poll moves the time on by a millisecond first.
    float clockSeconds();
    Dots now() const { return m_.now; }
    // The refresh that is being shown now (the last one that began).
    std::int64_t refresh() const { return m_.refresh; }
    // The time of day at the current time, in hundredths since midnight.
    std::int64_t timeOfDayHundredths() const;

    // --- keyboard ---
    Keyboard& keyboard() { return keyboard_; }
    std::uint8_t shiftState() const { return keyboard_.shiftState(); }
    // The key text of the oldest waiting key; empty when none waits. Once the
    // run is ending, Escape and the empty text in turn.
    std::string readKey();

    // --- random generator ---
    void seedRandom(float clockReading);
    float randomUnit() { return m_.random.unit(); }
    std::uint32_t seedUsed() const { return m_.seedUsed; }

    // --- the run's end ---
    // The outside world asks the program to end (window closed, SIGTERM):
    // from now on key reads give Escape (every other read), so the game shuts
    // itself down.
    void requestEnd() { m_.endRequested = true; }
    bool endRequested() const { return m_.endRequested; }
    // The refresh limit has been reached and the time stands still.
    bool timeStopped() const { return m_.timeStopped; }

    // --- observers of each refresh's beginning, run in the order added ---
    using RefreshObserver = std::function<void(std::int64_t refresh)>;
    void addRefreshObserver(RefreshObserver observer) { observers_.push_back(std::move(observer)); }
    // Observers run before the host paces the refresh: what the last refresh
    // produced (its sound) can go out while the host waits for the deadline.
    void addEarlyRefreshObserver(RefreshObserver observer) { earlyObservers_.push_back(std::move(observer)); }

    // Raises the runtime's fatal error.
    [[noreturn]] void fatalError(const std::string& text, const std::string& where);

    // PortDevice: the VGA DAC at 3C6h..3C9h.
    void portWrite(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t portRead(std::uint16_t port) override;

private:
    void advanceTo(Dots target);
    void beginRefresh(std::int64_t refresh);
    void continueRefresh(std::int64_t refresh);

    MachineConfig config_;
    Host* host_ = nullptr;
    TimeKeeper* timeKeeper_ = nullptr;
    // The state but the keyboard's, which the keyboard keeps with its observers.
    MachineState m_;
    PortBus ports_;
    Keyboard keyboard_;
    std::vector<RefreshObserver> earlyObservers_;
    std::vector<RefreshObserver> observers_;
};

}  // namespace retrace
