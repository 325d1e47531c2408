// SPDX-License-Identifier: GPL-2.0-or-later
// A run put back to a snapshot taken at one of the program's resume points
// goes on exactly as the run it was taken from: a fresh machine, game and
// sound device restored and resumed show the same screens, states and
// sound from there to the program's end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/script.hpp"
#include "cli/script_player.hpp"
#include "game/game.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"
#include "machine/opl/opl_device.hpp"
#include "tools/autoplay.hpp"

namespace retrace {
namespace {

// A chip whose every sample depends on all it has been written and has
// rendered: one that is not put back shows in the sound at once.
class CountingChip final : public OplChip {
public:
    void write(std::uint8_t reg, std::uint8_t value) override { s_.regs[reg] = value; }
    void generate(std::int16_t* out, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            s_.phase += 1u + s_.regs[0xA0] + (std::uint32_t(s_.regs[0xB0]) << 8);
            out[i] = std::int16_t(s_.phase >> 12);
        }
    }
    void reset() override { s_ = {}; }
    std::string saveState() const override { return std::string(reinterpret_cast<const char*>(&s_), sizeof s_); }
    bool canRestoreState(std::string_view state) const override { return state.size() == sizeof s_; }
    bool restoreState(std::string_view state) override {
        if (!canRestoreState(state)) return false;
        std::memcpy(&s_, state.data(), sizeof s_);
        return true;
    }

private:
    struct State {
        std::array<std::uint8_t, 256> regs{};
        std::uint32_t phase = 0;
    } s_;
};

std::uint64_t fnv(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ULL) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

// What a refresh showed: the screen, the palette and the game state at its beginning.
struct Frame {
    std::int64_t refresh;
    std::uint64_t hash;
    bool operator==(const Frame&) const = default;
};

struct Snapshot {
    MachineState machine;
    GameSnapshot game;
    OplDeviceState device;
    std::optional<Autopilot::Mind> mind;
};

// Stops the run that took its snapshot.
struct Taken {};

// A headless run with the counting chip, played by a script or the autopilot.
struct Rig final : OplSampleSink, TimeKeeper {
    Rig(const std::optional<InputScript>& script, std::uint32_t seed, std::int64_t limit)
        : machine(config(seed, limit)), game(machine), device(machine, std::make_unique<CountingChip>()) {
        machine.attachHost(&host);
        machine.attachTimeKeeper(this);
        device.addSampleSink(this);
        device.attachToPorts();
        if (script) player = std::make_unique<ScriptPlayer>(*script, machine, true);
        else autopilot = std::make_unique<Autopilot>(game, machine);
        machine.addEarlyRefreshObserver([this](std::int64_t) { device.renderToNow(); });
        machine.addRefreshObserver([this](std::int64_t r) {
            if (player) player->onRefresh(r);
            if (autopilot) autopilot->onRefresh(r);
            std::uint64_t h = fnv(machine.screen(), SCREEN_BYTES);
            h = fnv(machine.palette().data(), sizeof(Palette), h);
            h = fnv(&game.s, sizeof game.s, h);
            frames.push_back({r, h});
        });
    }
    static MachineConfig config(std::uint32_t seed, std::int64_t limit) {
        MachineConfig c;
        c.seed = seed;
        c.refreshLimit = limit;
        return c;
    }

    bool refreshBegins(Machine&, std::int64_t refresh) override {
        if (takeAt && (*takeAt)(game, refresh)) {
            snapshot = Snapshot{machine.state(), game.snapshot(), device.state(), std::nullopt};
            if (autopilot) snapshot->mind = autopilot->mind();
            snapshotRefresh = refresh;
            throw Taken{};
        }
        return true;
    }
    void samplesRendered(std::int64_t first, const std::int16_t* s, std::size_t count) override {
        if (samples.empty()) firstSample = first;
        samples.insert(samples.end(), s, s + count);
    }

    void play() {
        machine.start();
        runProgram(game);
        device.renderToNow();
    }
    void resumeFrom(const Snapshot& snap) {
        machine.restore(snap.machine);
        game.restore(snap.game);
        ASSERT_TRUE(device.restore(snap.device));
        if (snap.mind) autopilot->setMind(*snap.mind);
        machine.resumeRefresh();
        resumeProgram(game);
        device.renderToNow();
    }

    Machine machine;
    HeadlessHost host;
    Game game;
    OplDevice device;
    std::unique_ptr<ScriptPlayer> player;
    std::unique_ptr<Autopilot> autopilot;
    std::vector<Frame> frames;
    std::vector<std::int16_t> samples;
    std::int64_t firstSample = 0;
    const std::function<bool(const Game&, std::int64_t)>* takeAt = nullptr;
    std::optional<Snapshot> snapshot;
    std::int64_t snapshotRefresh = -1;
};

// The events of a script from refresh `from` on: those before it have been played.
InputScript from(const InputScript& script, std::int64_t refresh) {
    InputScript rest = script;
    std::erase_if(rest.events, [&](const ScriptEvent& e) { return e.refresh < refresh; });
    return rest;
}

bool canonical(const Game& g) { return g.position == ProgramPoint::Attract || g.position == ProgramPoint::Tick; }

struct Phase {
    const char* name;
    std::function<bool(const Game&, std::int64_t)> at;  // the first canonical refresh where this holds
};

// Snapshots taken in each phase of the run of `script` (the autopilot's
// without one), each put back into a fresh run and resumed.
void resumeInEveryPhase(const std::optional<InputScript>& script, std::uint32_t seed, std::int64_t limit,
                        std::span<const Phase> phases) {
    Rig whole(script, seed, limit);
    whole.play();
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        Rig taker(script, seed, limit);
        taker.takeAt = &phase.at;
        EXPECT_THROW(taker.play(), Taken);
        ASSERT_TRUE(taker.snapshot) << "never reached";

        const std::int64_t r = taker.snapshotRefresh;
        Rig resumed(script ? std::optional(from(*script, r)) : std::nullopt, seed, limit);
        resumed.resumeFrom(*taker.snapshot);
        std::vector<Frame> rest(whole.frames.begin() + r, whole.frames.end());
        ASSERT_EQ(rest.front().refresh, r);
        EXPECT_TRUE(resumed.frames == rest) << "from refresh " << r;
        const std::int64_t skip = resumed.firstSample - whole.firstSample;
        ASSERT_GE(skip, 0);
        EXPECT_EQ(resumed.samples.size() + std::size_t(skip), whole.samples.size());
        EXPECT_TRUE(std::equal(resumed.samples.begin(), resumed.samples.end(), whole.samples.begin() + skip))
            << "the sound from refresh " << r;
        EXPECT_EQ(resumed.machine.state(), whole.machine.state());
        EXPECT_EQ(resumed.game.s.score, whole.game.s.score);
    }
}

// A machine put back to a state holds all of it: keys waiting and held,
// the DAC half-way through an entry, the random generator, the clock.
TEST(Snapshot, AMachinePutBackHoldsEveryPartOfItsState) {
    MachineConfig config;
    config.seed = 77;
    Machine a(config);
    a.start();
    a.keyboard().type(*keyCodeByName("a"));
    a.keyboard().type(*keyCodeByName("esc"));
    a.keyboard().setShiftState(0x0C);
    a.setDisplayMode();
    a.outPort(PORT_DAC_WRITE_INDEX, 7);
    a.outPort(PORT_DAC_DATA, 20);  // red of entry 7, the rest to come
    a.seedRandom(a.clockSeconds());
    a.randomUnit();
    for (int i = 0; i < 3; ++i) a.waitRetrace();
    a.screen()[1234] = 9;
    const MachineState taken = a.state();

    Machine b;
    b.restore(taken);
    EXPECT_TRUE(b.state() == taken);
    EXPECT_EQ(b.timeOfDayHundredths(), a.timeOfDayHundredths());
    EXPECT_EQ(b.shiftState(), 0x0C);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.readKey(), a.readKey());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.randomUnit(), a.randomUnit());
    for (Machine* m : {&a, &b}) {
        m->outPort(PORT_DAC_DATA, 30);
        m->outPort(PORT_DAC_DATA, 40);
    }
    EXPECT_EQ(b.palette()[7], a.palette()[7]);
    EXPECT_EQ(b.palette()[7], (Rgb6{20, 30, 40}));
}

// A game that meets the ship, loses a cannon, clears a wave and ends.
TEST(Snapshot, ARunPutBackAndResumedGoesOnAsTheOneItWasTakenFrom) {
    const InputScript script = loadScript(std::string(RETRACE_TEST_DATA) + "/games/clear.txt");
    const Phase phases[] = {
        {"the first attract screen",
         [](const Game& g, std::int64_t r) { return r > 1 && g.position == ProgramPoint::Attract; }},
        {"play", [](const Game& g, std::int64_t r) { return r > 900 && g.position == ProgramPoint::Tick; }},
        {"the ship flying", [](const Game& g, std::int64_t) { return canonical(g) && g.s.shipActive; }},
        {"a loss",
         [](const Game& g, std::int64_t) { return canonical(g) && g.s.cannonHit && g.s.cannonHitTicks > 20; }},
        {"the end of a wave", [](const Game& g, std::int64_t) { return canonical(g) && g.s.waveClearing; }},
        {"the attract screen after the game",
         [](const Game& g, std::int64_t) { return g.position == ProgramPoint::Attract && g.s.score > 0; }},
    };
    resumeInEveryPhase(script, *script.seed, 10'000, phases);
}

// The autopilot's mind goes with the snapshot.
TEST(Snapshot, TheAutopilotResumedPlaysOnAsItWould) {
    const Phase phases[] = {
        {"the attract screen",
         [](const Game& g, std::int64_t r) { return r > 30 && g.position == ProgramPoint::Attract; }},
        {"play", [](const Game& g, std::int64_t r) { return r > 1500 && g.position == ProgramPoint::Tick; }},
    };
    resumeInEveryPhase(std::nullopt, 3, 4000, phases);
}

}  // namespace
}  // namespace retrace
