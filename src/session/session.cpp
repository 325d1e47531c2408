// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/session.hpp"

#include <chrono>
#include <ctime>

#include "cli/script_player.hpp"
#include "tools/autoplay.hpp"
#include "tools/checks.hpp"

namespace retrace {

std::int64_t localTimeOfDayHundredths() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    return ((std::int64_t(local.tm_hour) * 60 + local.tm_min) * 60 + seconds) * 100 + ms / 10;
}

SessionSetup sessionSetupFor(const Settings& settings, std::optional<InputScript> script) {
    SessionSetup setup;
    MachineConfig& config = setup.machine;
    config.seed = settings.seed ? settings.seed : script ? script->seed : std::nullopt;
    if (settings.clockHundredths) config.startHundredths = *settings.clockHundredths;
    else if (script && script->clockHundredths) config.startHundredths = *script->clockHundredths;
    else if (!settings.headless) config.startHundredths = localTimeOfDayHundredths();
    config.refreshLimit = settings.refreshes;
    setup.endWhenScriptDone = settings.headless && !settings.refreshes;
    setup.script = std::move(script);
    setup.autoplay = settings.autoplay;
    setup.check = settings.check;
    return setup;
}

Session::Session(SessionSetup setup) : setup_(std::move(setup)), machine_(setup_.machine), game_(machine_) {}

Session::~Session() = default;

void Session::attachObservers() {
    Machine& machine = machine_;
    if (parts_.endSignalled)
        machine.addRefreshObserver([&machine, signalled = parts_.endSignalled](std::int64_t) {
            if (signalled()) machine.requestEnd();
        });
    if (setup_.script) {
        player_ = std::make_unique<ScriptPlayer>(std::move(*setup_.script), machine, setup_.endWhenScriptDone);
        machine.addRefreshObserver([p = player_.get()](std::int64_t r) { p->onRefresh(r); });
    }
    if (setup_.autoplay) {
        autopilot_ = std::make_unique<Autopilot>(game_, machine);
        machine.addRefreshObserver([a = autopilot_.get()](std::int64_t r) { a->onRefresh(r); });
    }
    if (parts_.captures) machine.addRefreshObserver([c = parts_.captures](std::int64_t n) { c->onRefresh(n); });
    // The best score: a game has ended when its game-over flag rises. The
    // attract screen is up while no game runs (no lives).
    if (parts_.best || parts_.showStatus) {
        machine.addRefreshObserver([this, over = false](std::int64_t) mutable {
            const GameState& state = game_.s;
            const bool ended = state.gameOver != 0;
            if (ended && !over && parts_.best) parts_.best->gameEnded(state.score);
            over = ended;
            std::optional<std::int64_t> best;
            if (parts_.best) best = parts_.best->best();
            if (parts_.showStatus) parts_.showStatus(state.lives == 0, best);
        });
    }
    if (setup_.check) {
        checks_ = std::make_unique<Checks>(game_);
        machine.addRefreshObserver([c = checks_.get()](std::int64_t n) { c->onRefresh(n); });
    }
}

RunEnd Session::play(Host& host, SessionParts parts, Program program) {
    host_ = &host;
    parts_ = std::move(parts);
    machine_.attachHost(host_);
    attachObservers();
    RunEnd end = run(program);
    if (end.status != EXIT_NORMAL) machine_.restoreDisplayMode();
    return end;
}

RunEnd Session::run(Program program) {
    auto problem = [](int status, const std::string& text) {
        report(text);
        return RunEnd{status, text};
    };
    try {
        machine_.start();
        program(game_);
    } catch (const CheckFailure& e) {
        return problem(EXIT_CHECK_FAILED, e.what());
    } catch (const FatalError& e) {
        // The rules never put an image off the screen: under --check that is a failed check.
        if (checks_) return problem(EXIT_CHECK_FAILED, Checks::fatalErrorFailure(machine_.refresh(), e.what()).what());
        // The game stops where it stands; nothing more is drawn.
        const std::string message = std::string(e.what()) + "\nHit any key to return to system";
        report("\n" + message, MessageForm::AsIs);
        // The captures are complete before the wait for a key, so that
        // nothing is lost if the program is killed while it waits.
        if (parts_.captures) parts_.captures->finish();
        host_->fatalErrorShown(message);
        return {EXIT_FATAL, message};
    } catch (const std::exception& e) {
        return problem(EXIT_FAILED, std::string("internal error: ") + e.what());
    }
    return {};
}

}  // namespace retrace
