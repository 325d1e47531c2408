// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "capture/recorder.hpp"
#include "cli/script_player.hpp"
#include "game/program.hpp"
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
    // A replay watched holds at its last refresh instead of ending there.
    setup.replay = settings.replayPath.has_value();
    if (!config.refreshLimit && script && !setup.replay) config.refreshLimit = script->refreshes;
    setup.endWhenScriptDone = settings.headless && !settings.refreshes;
    setup.script = std::move(script);
    setup.autoplay = settings.autoplay;
    setup.check = settings.check;
    setup.rewindRefreshes = std::int64_t(settings.window.rewindSeconds) * 70;
    setup.rewindSpeed = settings.window.rewindSpeed;
    return setup;
}

// The host as the replay's speed shows it: one refresh of every `every`
// is begun and presented (paced, its events read); the others run unseen
// by the host alone (the observers and the captures have every refresh).
class Session::ShownHost final : public Host {
public:
    ShownHost(Session& session, Host& host) : session_(session), host_(host) {}
    void beginRefresh(Machine& machine, std::int64_t refresh) override {
        showing_ = showNext || skipBegin || ++count_ >= every;
        if (!showing_) return;
        showNext = false;
        count_ = 0;
        // A seek made while the host stood still lands here: shown at once.
        if (skipBegin) {
            skipBegin = false;
            showNext = true;
            return;
        }
        host_.beginRefresh(machine, refresh);
        session_.hostBegan(refresh);
    }
    void present(const Machine& machine) override {
        if (showing_) host_.present(machine);
    }
    void paletteWritten(const Machine& machine, std::uint8_t index) override { host_.paletteWritten(machine, index); }
    void fatalErrorShown(const std::string& message) override { host_.fatalErrorShown(message); }

    int every = 1;           // one refresh of so many is shown
    bool showNext = false;   // a step: the next refresh is shown whatever the speed
    bool skipBegin = false;  // the next is a seek's landing: shown, not begun again

private:
    Session& session_;
    Host& host_;
    int count_ = 0;
    bool showing_ = true;
};

Session::Session(SessionSetup setup) : setup_(std::move(setup)), machine_(setup_.machine), game_(machine_) {
    if (!setup_.replay || !setup_.script) return;
    // The recording's end is where the replay holds: its run's end, or the
    // refresh it was cut off after; the end itself is not played.
    watching_ = true;
    std::vector<ScriptEvent>& events = setup_.script->events;
    for (const ScriptEvent& e : events)
        if (e.kind == ScriptEvent::Kind::End) replayEnd_ = std::min(replayEnd_, e.refresh);
    if (setup_.script->refreshes) replayEnd_ = std::min(replayEnd_, *setup_.script->refreshes);
    std::erase_if(events, [](const ScriptEvent& e) { return e.kind == ScriptEvent::Kind::End; });
}

Session::~Session() = default;

void Session::setSpeed(int times) {
    if (times != 1 && times != 2 && times != 4 && times != 8) return;
    speed_ = times;
    if (shown_) shown_->every = times;
    if (timeline_) timeline_->setQuiet(times > 1);
}

void Session::askSeek(std::int64_t refreshes) {
    if (watching_) seekBy_ = seekBy_.value_or(0) + refreshes;
}

void Session::askSeekStart() {
    if (watching_) seekStart_ = true;
}

void Session::stepped() {
    if (shown_) shown_->showNext = true;
}

void Session::takeOver() {
    if (!watching_) return;
    watching_ = false;
    seekBy_.reset();
    seekStart_ = false;
    setSpeed(1);
    if (player_) player_->stop();
    timeline_->forgetAhead();
    // From here on the player plays: a new time line, and an assisted game.
    timeline_->markAssisted();
}

std::vector<ScriptEvent> Session::playedBefore(std::int64_t refresh) const {
    std::vector<ScriptEvent> played;
    for (const ScriptEvent& e : player_->script().events)
        if (e.refresh < refresh) played.push_back(e);
    return played;
}

void Session::seekTo(std::int64_t target) {
    player_->seek(target);
    timeline_->seek(target, playedBefore(target));
}

// The host has begun refresh `refresh` (its events read, its wait over):
// a seek asked meanwhile is made now, before the refresh runs.
void Session::hostBegan(std::int64_t refresh) {
    if (!watching_ || (!seekBy_ && !seekStart_)) return;
    const std::int64_t shown = refresh - 1;
    std::int64_t target = seekStart_ ? 0 : shown + *seekBy_;
    seekBy_.reset();
    seekStart_ = false;
    // Not past its end; a recording that does not say where it ends, not past its last key.
    std::int64_t last = replayEnd_ - 1;
    if (replayEnd_ == INT64_MAX) last = player_->script().events.empty() ? 0 : player_->script().events.back().refresh;
    last = std::max(last, shown);
    target = std::clamp<std::int64_t>(target, 0, std::max<std::int64_t>(last, 0));
    if (target == refresh) return;  // one on: this refresh
    shown_->skipBegin = true;
    seekTo(target);
}

void Session::attachObservers() {
    Machine& machine = machine_;
    Timeline::Setup travel;
    travel.states = setup_.states.get();
    travel.keepRefreshes = setup_.rewindRefreshes;
    if (watching_) travel.sparseInterval = 30 * 70;  // a replay seeks anywhere within half a minute's re-run
    timeline_ = std::make_unique<Timeline>(machine, game_, travel);
    if (setup_.startState) timeline_->loadAtStart(std::move(*setup_.startState));
    timeline_->beforeRefresh = [this](std::int64_t r) { this->travel(r); };
    timeline_->onAssisted = [this] {
        gameAssisted_ = true;
        if (!assistedSaid_ && parts_.assisted) parts_.assisted();
        if (!assistedSaid_ && parts_.say) parts_.say("This game is assisted: its score will not be kept as the best");
        assistedSaid_ = true;
    };
    if (parts_.endSignalled)
        machine.addRefreshObserver([&machine, signalled = parts_.endSignalled](std::int64_t) {
            if (signalled()) machine.requestEnd();
        });
    if (setup_.script) {
        player_ = std::make_unique<ScriptPlayer>(std::move(*setup_.script), machine, setup_.endWhenScriptDone,
                                                 timeline_.get());
        machine.addRefreshObserver([p = player_.get()](std::int64_t r) { p->onRefresh(r); });
    }
    if (setup_.autoplay) {
        autopilot_ = std::make_unique<Autopilot>(game_, machine);
        machine.addRefreshObserver([a = autopilot_.get()](std::int64_t r) { a->onRefresh(r); });
    }
    timeline_->attach(parts_.sound, autopilot_.get(), parts_.captures, parts_.recorder);
    machine.addRefreshObserver([t = timeline_.get()](std::int64_t r) { t->afterInput(r); });
    if (parts_.captures) machine.addRefreshObserver([c = parts_.captures](std::int64_t n) { c->onRefresh(n); });
    // The best score: a game has ended when its game-over flag rises. The
    // attract screen is up while no game runs (no lives).
    machine.addRefreshObserver([this, over = false](std::int64_t) mutable {
        const GameState& state = game_.s;
        const bool ended = state.gameOver != 0;
        if (ended && !over) {
            // An assisted game's score is not kept as the best.
            if (parts_.best && !gameAssisted_) {
                const bool better = state.score > parts_.best->best();
                parts_.best->gameEnded(state.score);
                if (better) parts_.best->bestGameRecorded(bestGameRecording());
            }
            if (parts_.gameEnded) parts_.gameEnded(state.score, gameAssisted_);
            gameAssisted_ = false;
        }
        over = ended;
        if (parts_.showStatus) {
            std::optional<std::int64_t> best;
            if (parts_.best) best = parts_.best->best();
            parts_.showStatus(state.lives == 0, best);
        }
    });
    if (parts_.watch) machine.addRefreshObserver(parts_.watch);
    if (setup_.check) {
        checks_ = std::make_unique<Checks>(game_);
        machine.addRefreshObserver([c = checks_.get()](std::int64_t n) { c->onRefresh(n); });
    }
}

void Session::travel(std::int64_t refresh) {
    auto say = [this](const std::string& text) {
        if (parts_.say) parts_.say(text);
    };
    if (saveAsked_) {
        const std::string name = std::move(*saveAsked_);
        saveAsked_.reset();
        const std::optional<std::string> note = timeline_->saveStateAs(name);
        say(!note ? "The state could not be saved" : note->empty() ? "State saved" : *note);
    }
    if (watching_ && refresh == replayEnd_ && !rewindHeld_) {
        say("The end of the replay \u2014 Home: watch it again, a key of the game: play on");
        if (parts_.replayEnded) parts_.replayEnded();
        shown_->showNext = true;  // held here, whatever the speed
    }
    if (loadAsked_) {
        takeOver();  // a state loaded leaves the replay
        const std::string name = std::move(*loadAsked_);
        loadAsked_.reset();
        say("State loaded");
        timeline_->loadState(name);  // goes back in time unless it cannot load
        say("The state could not be loaded");
    }
    if (rewindHeld_) {
        // The refresh shown last was the one before this: back to the one before that.
        const std::int64_t shown = refresh - 1;
        if (!rewindFrom_) {
            rewindFrom_ = shown;
            if (parts_.rewinding) parts_.rewinding(true);
        }
        const std::int64_t back = *rewindFrom_ - shown;
        char text[80];
        if (watching_) {
            // Watching, going back is a seek: the replay is not helped.
            const std::int64_t target = std::max<std::int64_t>(shown - setup_.rewindSpeed, 0);
            std::snprintf(text, sizeof text, "Rewinding \u2014 %.1f s back", double(back + shown - target) / 70.086);
            say(text);
            seekTo(target);
        }
        // Back as far as the keyframes reach and the rewind window goes.
        const std::int64_t furthest = std::max(timeline_->reach(), *rewindFrom_ - setup_.rewindRefreshes);
        if (shown > furthest) {
            const std::int64_t target = std::max(shown - setup_.rewindSpeed, furthest);
            std::snprintf(text, sizeof text, "Rewinding \u2014 %.1f s back", double(back + shown - target) / 70.086);
            say(text);
            timeline_->rewind(refresh - target);
        }
        // As far back as it goes: the game stands still there while the key is held.
        std::snprintf(text, sizeof text, "Rewinding \u2014 %.1f s back, as far as it goes", double(back) / 70.086);
        say(text);
        timeline_->rewind(1);
    } else if (rewindFrom_) {
        rewindFrom_.reset();
        if (parts_.rewinding) parts_.rewinding(false);
    }
}

std::string Session::bestGameRecording() const {
    RecordingHeader header = timeline_->header();
    header.assisted = false;
    std::vector<ScriptEvent> events = timeline_->events();
    ScriptEvent end;
    end.refresh = machine_.refresh() + 1;
    end.kind = ScriptEvent::Kind::End;
    events.push_back(end);
    return formatRecording(header, events);
}

RunEnd Session::play(Host& host, SessionParts parts, Program program) {
    host_ = &host;
    parts_ = std::move(parts);
    // The game's HIGH starts from the recording's header, else from the best score kept.
    if (setup_.script && setup_.script->highScore) game_.startingHighScore = *setup_.script->highScore;
    else if (parts_.best)
        game_.startingHighScore = std::int32_t(std::min<std::int64_t>(parts_.best->best(), INT32_MAX));
    if (parts_.recorder) parts_.recorder->setStartingHighScore(game_.startingHighScore);
    shown_ = std::make_unique<ShownHost>(*this, host);
    machine_.attachHost(shown_.get());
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
        bool fresh = true;
        for (;;) {
            try {
                if (fresh) {
                    machine_.start();
                    program(game_);
                } else {
                    timeline_->land();
                    resumeProgram(game_);
                }
                if (watching_ && !machine_.endRequested() && machine_.refresh() > 1) {
                    // The recording's game quit: the replay holds at its last refresh.
                    replayEnd_ = std::min(replayEnd_, machine_.refresh());
                    player_->seek(replayEnd_ - 1);
                    timeline_->aimAt(replayEnd_ - 1, playedBefore(replayEnd_ - 1));
                    fresh = false;
                    continue;
                }
                break;
            } catch (const TimeJump&) {
                fresh = false;  // the time line jumped: on from where it landed
            }
        }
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
