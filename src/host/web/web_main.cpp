// SPDX-License-Identifier: GPL-2.0-or-later
// The page's program: the URL parameters, the input script, and one run of
// the game after another, each a fresh start-up (Escape ends a run; a key
// or a click starts the next). The browser's high score is kept between
// runs and visits, except in runs that reproduce a given one (a seed, a
// script, a stop, the autopilot), which play exactly as the native program.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <string>

#include "capture/trace.hpp"
#include "cli/script.hpp"
#include "cli/script_player.hpp"
#include "game/game.hpp"
#include "game/program.hpp"
#include "host/web/page_bridge.hpp"
#include "host/web/page_input.hpp"
#include "host/web/page_parameters.hpp"
#include "host/web/web_host.hpp"
#include "host/web/web_sound.hpp"
#include "machine/opl/opl_device.hpp"
#include "machine/opl/own_chip.hpp"
#include "machine/opl/quiet_chip.hpp"
#include "tools/autoplay.hpp"

namespace retrace {

namespace {

// The headless program's time of day at refresh 0, for runs with stop=N.
constexpr std::int64_t HEADLESS_CLOCK = 12LL * 60 * 60 * 100;

// The trace kept at most (about an hour of play at 70 refreshes a second);
// what comes after is left out, and the page's console says so once.
constexpr std::size_t TRACE_LIMIT = std::size_t(256) << 20;

EM_JS(void, retrace_trace_full, (),
      { console.warn("retrace: the trace is full (256 MB); later refreshes are not kept"); });

EM_JS(double, retrace_local_time_of_day, (), {
    const d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 + Math.floor(d.getMilliseconds() / 10);
});

class WebSession {
public:
    void run();
    const std::string& trace() const { return trace_; }
    void command(PageCommand c) { input_.command(c); }

private:
    void runOnce();
    void fail(const std::string& reason) {
        input_.setMode(PageInput::Mode::Idle);
        page::setState(PageState::Failed, reason);
    }

    PageInput input_;
    PageParameters params_;
    std::optional<InputScript> script_;
    bool keepHighScore_ = false;
    std::int32_t highScore_ = 0;
    std::string trace_;
    bool traceFull_ = false;
};

void WebSession::run() {
    try {
        params_ = parsePageParameters(page::queryString());
    } catch (const ParameterError& e) {
        fail(e.what());
        return;
    }
    if (params_.input) {
        page::setState(PageState::Loading, *params_.input);
        std::string error;
        auto text = page::fetchText(*params_.input, &error);
        if (!text) {
            fail(*params_.input + ": " + error);
            return;
        }
        try {
            script_ = parseScript(*text, *params_.input);
        } catch (const ScriptError& e) {
            fail(e.what());
            return;
        }
    }
    keepHighScore_ = !params_.seed && !params_.input && !params_.stop && !params_.autoplay;
    // The page shows the best score it keeps beside the game; the game's own
    // high score starts at 0 in every run, as on the PC.
    if (keepHighScore_) {
        highScore_ = page::keptHighScore();
        page::showBest(highScore_);
    }
    for (;;) {
        runOnce();
        if (params_.stop) {
            input_.setMode(PageInput::Mode::Idle);
            page::setState(PageState::Stopped);
            return;
        }
        input_.setMode(PageInput::Mode::Waiting);
        page::setState(PageState::Ended, std::to_string(keepHighScore_ ? highScore_ : 0));
        while (!input_.proceed()) page::waitEvent();
    }
}

void WebSession::runOnce() {
    MachineConfig config;
    config.seed = params_.seed ? params_.seed : script_ ? script_->seed : std::nullopt;
    if (params_.clockHundredths) config.startHundredths = *params_.clockHundredths;
    else if (script_ && script_->clockHundredths) config.startHundredths = *script_->clockHundredths;
    else if (params_.stop) config.startHundredths = HEADLESS_CLOCK;
    else config.startHundredths = std::int64_t(retrace_local_time_of_day());
    config.refreshLimit = params_.stop;

    Machine machine(config);
    Game game(machine);

    const bool fast = params_.stop.has_value();
    auto chip = std::make_unique<QuietChip>(makeOwnChip());
    WebSound sound(!fast, chip.get());
    OplDevice device(machine, std::move(chip));
    device.addSampleSink(&sound);
    device.attachToPorts();
    // Before the host waits for the next frame, so that the last refresh's
    // sound goes out with this frame.
    machine.addEarlyRefreshObserver([&device](std::int64_t) { device.renderToNow(); });

    WebHostOptions options;
    options.fast = fast;
    options.scripted = script_.has_value() || params_.autoplay;
    WebHost host(input_, sound, options);
    machine.attachHost(&host);

    // The observers of each refresh, in the native program's order: the
    // script (its input of refresh N before anything else of it), the
    // trace; then the high score the browser keeps.
    std::unique_ptr<ScriptPlayer> player;
    if (script_) {
        player = std::make_unique<ScriptPlayer>(*script_, machine);
        machine.addRefreshObserver([p = player.get()](std::int64_t r) { p->onRefresh(r); });
    }
    std::unique_ptr<Autopilot> autopilot;
    if (params_.autoplay) {
        autopilot = std::make_unique<Autopilot>(game, machine);
        machine.addRefreshObserver([a = autopilot.get()](std::int64_t r) { a->onRefresh(r); });
    }
    trace_.clear();
    traceFull_ = false;
    if (params_.trace)
        machine.addRefreshObserver([this, &game](std::int64_t r) {
            if (trace_.size() >= TRACE_LIMIT) {
                if (!traceFull_) retrace_trace_full();
                traceFull_ = true;
                return;
            }
            trace_ += traceLine(r, game.s);
        });
    if (keepHighScore_)
        machine.addRefreshObserver([this, &game](std::int64_t) {
            if (game.s.highScore <= highScore_) return;
            highScore_ = game.s.highScore;
            page::keepHighScore(highScore_);
            page::showBest(highScore_);
        });

    input_.setScripted(options.scripted);
    input_.setMode(PageInput::Mode::Playing);
    page::setState(PageState::Running);
    try {
        machine.start();
        startUp(game);
        runMainLoop(game);
        shutDown(game);
    } catch (const FatalError& e) {
        // The game stops where it stands; nothing more is drawn.
        machine.restoreDisplayMode();
        host.fatalErrorShown(std::string(e.what()) + "\nHit any key to return to system");
    } catch (const std::exception& e) {
        machine.restoreDisplayMode();
        host.fatalErrorShown(std::string("internal error: ") + e.what());
    }
    device.renderToNow();
    host.finish();
}

// The page has one session; the page's script reaches it through the
// functions below.
WebSession* session = nullptr;

}  // namespace

}  // namespace retrace

extern "C" {

// window.retraceTrace(): the trace kept so far, as the native --trace writes it.
EMSCRIPTEN_KEEPALIVE const char* retrace_trace_text() {
    return retrace::session ? retrace::session->trace().c_str() : "";
}

// The page's buttons.
EMSCRIPTEN_KEEPALIVE void retrace_page_command(int command) {
    if (retrace::session) retrace::session->command(retrace::PageCommand(command));
}
}

int main() {
    static retrace::WebSession session;
    retrace::session = &session;
    session.run();
    return 0;
}
