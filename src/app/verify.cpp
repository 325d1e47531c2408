// SPDX-License-Identifier: GPL-2.0-or-later
// --verify FILE: a recording replayed headless, its games told.
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "capture/trace.hpp"
#include "cli/script.hpp"
#include "failure/failure.hpp"
#include "game/program.hpp"
#include "host/headless/headless_host.hpp"

namespace retrace {

namespace {

// Takes the running hash in `h` and returns it updated, so calls chain over several buffers and
// their order counts. Products wrap modulo 2^64, and a size of 0 gives `h` back unchanged.
std::uint64_t fnv(const void* data, std::size_t size, std::uint64_t h) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

struct GameSeen {
    std::int64_t score = 0;
    std::int64_t refreshes = 0;
    bool assisted = false;
};

}  // namespace

int verifyRecording(const std::string& path) {
    InputScript script;
    try {
        script = loadScript(path);
        if (!script.endsProgram())
            throw Refusal(path + ": the recording never ends (no end, no typed esc, no refreshes line)",
                          MessageForm::Plain, EXIT_USAGE);
    } catch (const Refusal& refusal) {
        report(refusal);
        return EXIT_USAGE;
    }
    Settings settings;
    settings.headless = true;
    // A recording cut off (its refreshes line) runs to its last refresh;
    // else it ends once its events have been played and its keys read.
    const bool cutOff = script.refreshes.has_value();
    // The script is moved from here, so `cutOff` has to be read before this call.
    SessionSetup setup = sessionSetupFor(settings, std::move(script));
    setup.endWhenScriptDone = !cutOff;
    Session session(std::move(setup));
    HeadlessHost host;
    std::vector<GameSeen> games;
    std::int64_t startedAt = -1;
    SessionParts parts;
    parts.watch = [&](std::int64_t refresh) {
        // Only the first refresh with lives left and no game over sets the start; -1 means that no
        // game is being timed.
        if (startedAt < 0 && session.game().s.lives > 0 && session.game().s.gameOver == 0) startedAt = refresh;
    };
    parts.gameEnded = [&](std::int64_t score, bool assisted) {
        const std::int64_t refresh = session.machine().refresh();
        // Started at refresh 120 and ended at 500, a game counts 380 refreshes; one whose start
        // was never seen counts 0.
        games.push_back({score, startedAt < 0 ? 0 : refresh - startedAt, assisted});
        // Lets the watch find the next game's start.
        startedAt = -1;
    };
    const RunEnd end = session.play(host, std::move(parts), runProgram);
    // After a fatal end the games and final state are still printed; any other abnormal status
    // returns before them.
    if (end.status != EXIT_NORMAL && end.status != EXIT_FATAL) return end.status;
    for (std::size_t i = 0; i < games.size(); ++i)
        std::printf("game %zu: score %lld, %lld refreshes, %s\n", i + 1, static_cast<long long>(games[i].score),
                    static_cast<long long>(games[i].refreshes), games[i].assisted ? "assisted" : "not assisted");
    const Machine& m = session.machine();
    const std::string line = traceLine(m.refresh(), session.game().s);
    // One hash chained over the trace line, the screen and the palette, so a difference in any of
    // them shows.
    std::uint64_t h = fnv(line.data(), line.size(), 1469598103934665603ULL);
    h = fnv(m.screen(), SCREEN_BYTES, h);
    h = fnv(m.palette().data(), sizeof(Palette), h);
    // Refreshes count from 0: at refresh 99, 100 have run.
    std::printf("final state %016llx after %lld refreshes\n", static_cast<unsigned long long>(h),
                static_cast<long long>(m.refresh() + 1));
    // Buffered output may fail only when flushed, and that must change the exit status.
    return std::fflush(stdout) == 0 ? EXIT_NORMAL : EXIT_FAILED;
}

}  // namespace retrace
