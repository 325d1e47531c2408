// SPDX-License-Identifier: GPL-2.0-or-later
// The page's program: the URL parameters and the settings the browser
// keeps, the input script, and one run of the game after another, each a
// fresh start-up (Escape ends a run; a key or a click starts the next).
// Each run is the native program's (session/session.hpp); the page brings
// its host, its sound, the browser's storage for the best score, and the
// trace kept in memory. The best score is kept between runs and visits,
// except in runs that reproduce a given one (a seed, a script, a stop, the
// autopilot), which play exactly as the native program.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture.hpp"
#include "capture/trace.hpp"
#include "cli/script.hpp"
#include "cli/setting_table.hpp"
#include "cli/settings_file.hpp"
#include "cli/text_lines.hpp"
#include "failure/failure.hpp"
#include "game/program.hpp"
#include "host/web/page_bridge.hpp"
#include "host/web/page_input.hpp"
#include "host/web/page_parameters.hpp"
#include "host/web/page_picture.hpp"
#include "host/web/web_host.hpp"
#include "host/web/web_keys.hpp"
#include "host/web/web_sound.hpp"
#include "machine/opl/opl_device.hpp"
#include "machine/opl/own_chip.hpp"
#include "machine/opl/quiet_chip.hpp"
#include "session/session.hpp"

namespace retrace {

namespace {

// The trace kept at most (about an hour of play at 70 refreshes a second);
// what comes after is left out, and the page's console says so once.
constexpr std::size_t TRACE_LIMIT = std::size_t(256) << 20;

EM_JS(void, retrace_warn, (const char* text), { console.warn(UTF8ToString(text)); });

EM_JS(void, retrace_trace_full, (),
      { console.warn("retrace: the trace is full (256 MB); later refreshes are not kept"); });

// trace=1: the trace kept in memory, as the native --trace writes it (the
// lines of refreshes gone back over are taken back).
class TraceKept final : public Capture {
public:
    TraceKept(std::string& text, const GameState& state) : text_(text), state_(state) {}
    void onRefresh(std::int64_t refresh) override {
        if (full_ || text_.size() >= TRACE_LIMIT) {
            if (!full_) retrace_trace_full();
            full_ = true;
            return;
        }
        if (lineAt_.empty()) first_ = refresh;
        lineAt_.push_back(text_.size());
        text_ += traceLine(refresh, state_);
    }
    void rewound(std::int64_t refresh) override {
        if (lineAt_.empty() || refresh >= first_ + std::int64_t(lineAt_.size())) return;
        const std::size_t keep = refresh > first_ ? std::size_t(refresh - first_) : 0;
        text_.resize(lineAt_[keep]);
        lineAt_.resize(keep);
    }
    void finish() override {}
    void discard() override {}

private:
    std::string& text_;
    const GameState& state_;
    std::int64_t first_ = 0;
    std::vector<std::size_t> lineAt_;  // where the line of refresh first_ + i begins
    bool full_ = false;
};

// The states kept in the browser's storage (its localStorage item
// retrace.state.NAME), and in memory while the page is open: a state the
// browser refuses (no room, storage not allowed) still loads until then.
class BrowserStates final : public StateStore {
public:
    std::string where(const std::string& name) const override { return "retrace.state." + name; }
    std::optional<std::string> read(const std::string& name, std::string& why) override {
        for (const auto& [kept, bytes] : open_)
            if (kept == name) return bytes;
        auto bytes = page::storedState(name);
        if (!bytes) why = "no state of that name is kept";
        return bytes;
    }
    bool write(const std::string& name, const std::string& bytes, std::string& note) override {
        std::erase_if(open_, [&name](const auto& kept) { return kept.first == name; });
        open_.emplace_back(name, bytes);
        if (!page::keepState(name, bytes))
            note = "The state could not be kept in the browser's storage: it is lost when the page closes";
        return true;
    }

private:
    std::vector<std::pair<std::string, std::string>> open_;  // by name: a few
};

// The best score, kept by the browser.
class KeptInBrowser final : public BestScoreStore {
public:
    KeptInBrowser() : best_(page::keptHighScore()) {}
    std::int64_t best() const override { return best_; }
    void gameEnded(std::int64_t score) override {
        if (score <= best_) return;
        best_ = std::min<std::int64_t>(score, INT32_MAX);
        page::keepHighScore(std::int32_t(best_));
    }

private:
    std::int64_t best_;
};

class WebSession {
public:
    void run();
    const std::string& trace() const { return trace_; }
    void command(PageCommand c) { input_.command(c); }
    void control(PageControl c, bool down) { input_.control(c, down); }
    void resized() { picture_.resized(); }
    void padControls(std::string_view names) { input_.padControls(names); }
    // The recording of the run that plays (up to the refresh shown last), or
    // of the last one; empty before the first.
    const std::string& replay();

private:
    bool readSettings();
    PortOptions portOptions() const;
    bool runOnce();
    std::string recordingNow(bool over) const;
    void fail(const std::string& reason) {
        input_.setMode(PageInput::Mode::Idle);
        page::setState(PageState::Failed, reason);
    }

    PageInput input_;
    PagePicture picture_;
    PageParameters params_;
    Settings settings_;
    std::optional<InputScript> script_;
    std::unique_ptr<KeptInBrowser> best_;  // nothing: no best score kept
    std::string trace_;
    // Save replay: the run that plays, whether its refresh's keys have been
    // taken (the observers of the refresh ran), and the last recording made.
    Session* running_ = nullptr;
    bool inputTaken_ = false;
    std::string replay_;
    // The states, kept by the browser across the page's runs and visits.
    std::shared_ptr<BrowserStates> states_ = std::make_shared<BrowserStates>();
};

// The recording as the native --record writes it: the time line as played,
// with its end. While the run plays it ends after the refreshes whose keys
// were taken; once over, as the run ended.
std::string WebSession::recordingNow(bool over) const {
    if (!running_ || !running_->timeline()) return {};
    const Timeline& timeline = *running_->timeline();
    const Machine& machine = running_->machine();
    std::vector<ScriptEvent> events = timeline.events();
    const bool ended = std::any_of(events.begin(), events.end(),
                                   [](const ScriptEvent& e) { return e.kind == ScriptEvent::Kind::End; });
    if (!ended && (!over || machine.endRequested())) {
        ScriptEvent end;
        end.refresh = machine.refresh() + (inputTaken_ && !over ? 1 : 0);
        end.kind = ScriptEvent::Kind::End;
        events.push_back(end);
    }
    std::string text = formatRecording(timeline.header(), events);
    if (over && machine.timeStopped()) text += cutOffComment(machine.refresh());
    return text;
}

const std::string& WebSession::replay() {
    if (running_) replay_ = recordingNow(false);
    return replay_;
}

// The run's settings as the native program's command line would give
// them: the parameters seed, clock, stop (a headless run of so many
// refreshes) and autoplay; the keys, the Escape's confirmation, the panels
// and the volume from the settings the browser keeps, then the parameters.
bool WebSession::readSettings() {
    Settings& s = settings_;
    s.seed = params_.seed;
    s.clockHundredths = params_.clockHundredths;
    s.refreshes = params_.stop;
    s.headless = params_.stop.has_value();
    s.autoplay = params_.autoplay;
    s.inputPath = params_.input;
    s.replayPath = params_.replay;
    const PageBindingNames names;
    SettingTarget target{s, names};
    const std::string itemName(PAGE_SETTINGS_ITEM);
    try {
        applySettingsText(page::storedSettings(), itemName, target,
                          [](const std::string& warning) { retrace_warn(warning.c_str()); });
    } catch (const Refusal& e) {
        fail(e.what());  // "retrace.settings:LINE: what is wrong"
        return false;
    }
    for (const auto& [key, value] : params_.settings) {
        try {
            applyKey(target, *findKey(key), value);
        } catch (const Refusal& e) {
            fail(key + ": " + e.what());  // "bind.fire: 'Enter' is not a key name ..."
            return false;
        }
    }
    input_.setKeys(PageKeys(s.bindings));
    page::setVolume(s.sound.volume);
    return true;
}

void WebSession::run() {
    try {
        params_ = parsePageParameters(page::queryString());
    } catch (const ParameterError& e) {
        fail(e.what());
        return;
    }
    if (!readSettings()) return;
    if (const auto& path = params_.input ? params_.input : params_.replay) {
        page::setState(PageState::Loading, *path);
        std::string error;
        // One byte past the largest script, so that a larger one is refused as the native program refuses it.
        auto bytes = page::fetchFile(*path, TEXT_FILE_LIMIT + 1, &error);
        if (!bytes) {
            fail(*path + ": " + error);
            return;
        }
        try {
            script_ = parseScriptFile(*bytes, *path);
        } catch (const Refusal& e) {
            fail(e.what());
            return;
        }
    }
    // The page shows the best score it keeps beside the game; the game's own
    // high score starts at 0 in every run, as on the PC.
    if (!params_.seed && !params_.input && !params_.replay && !params_.stop && !params_.autoplay)
        best_ = std::make_unique<KeptInBrowser>();
    for (;;) {
        if (!runOnce()) return;
        if (params_.stop) {
            input_.setMode(PageInput::Mode::Idle);
            page::setState(PageState::Stopped);
            return;
        }
        input_.setMode(PageInput::Mode::Waiting);
        page::setState(PageState::Ended, std::to_string(best_ ? best_->best() : 0));
        while (!input_.proceed()) page::waitEvent();
    }
}

// The port's behaviour as the settings and the parameters say.
PortOptions WebSession::portOptions() const {
    PortOptions port;
    port.scripted = (script_.has_value() && !params_.replay) || params_.autoplay;
    port.replay = params_.replay.has_value();
    port.osd = settings_.window.osd;
    port.confirmQuit = settings_.window.confirmQuit;
    port.volume = settings_.sound.volume;
    port.left = input_.keys().left();
    port.right = input_.keys().right();
    port.fire = input_.keys().fire();
    port.pause = input_.keys().pause();
    port.touch = page::touchControls();
    port.unfocused = port.touch ? "Paused \u2014 tap the page to go on" : "Paused \u2014 click the page to go on";
    return port;
}

bool WebSession::runOnce() {
    SessionSetup setup = sessionSetupFor(settings_, script_);
    setup.states = states_;
    Session session(std::move(setup));
    Machine& machine = session.machine();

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
    options.port = portOptions();
    options.travel = travelHooksOf(session, params_.replay.has_value());
    // Save replay: a refresh begins, and its keys are not yet taken.
    options.refreshBegun = [this](std::int64_t) { inputTaken_ = false; };
    WebHost host(input_, sound, picture_, options);

    // The sound device as the time line takes it and puts it back.
    struct DeviceTravel final : TravelSound {
        explicit DeviceTravel(OplDevice& d) : device(d) {}
        std::string state() const override { return deviceStateBytes(device.state()); }
        bool restore(std::string_view bytes) override {
            auto s = deviceStateOf(bytes);
            if (!s) return false;
            if (device.restore(*s)) return true;
            device.restoreCounts(*s);
            return false;
        }
        void setHeard(bool heard) override { device.setHeard(heard); }
        OplDevice& device;
    } travel(device);

    // The page's own: the trace kept in memory, the browser's best score,
    // and the host told of the run at each refresh.
    SessionParts parts;
    trace_.clear();
    TraceKept trace(trace_, session.game().s);
    if (params_.trace) parts.captures = &trace;
    parts.best = best_.get();
    // The game's HIGH starts from the best score kept: the page shows no other.
    parts.showStatus = [&host](bool attract, std::optional<std::int64_t>) {
        host.showRunStatus(attract, std::nullopt);
    };
    parts.sound = &travel;
    parts.say = [&host](const std::string& text) { host.say(text); };
    parts.replayEnded = [&host] { host.replayEnded(); };
    parts.rewinding = [](bool rewinding) {
        if (rewinding) page::clearAudio();
    };
    parts.watch = [this](std::int64_t) { inputTaken_ = true; };

    input_.setMode(PageInput::Mode::Playing);
    page::setState(PageState::Running);
    running_ = &session;
    inputTaken_ = false;
    const RunEnd end = session.play(host, std::move(parts), runProgram);
    replay_ = recordingNow(true);
    running_ = nullptr;
    device.renderToNow();
    host.finish();
    if (end.status == EXIT_FAILED) {
        fail(end.problem);
        return false;
    }
    return true;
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

// Save replay: the recording of the game that plays, or of the last one
// (empty before the first).
EMSCRIPTEN_KEEPALIVE const char* retrace_replay_text() {
    return retrace::session ? retrace::session->replay().c_str() : "";
}

// The page's buttons.
EMSCRIPTEN_KEEPALIVE void retrace_page_command(int command) {
    if (retrace::session) retrace::session->command(retrace::PageCommand(command));
}

// The gamepads' controls held now, by name, separated by commas.
EMSCRIPTEN_KEEPALIVE void retrace_page_pads(const char* names) {
    if (retrace::session) retrace::session->padControls(names);
}

// The page's picture has a new size.
EMSCRIPTEN_KEEPALIVE void retrace_page_resized() {
    if (retrace::session) retrace::session->resized();
}

// The touch controls and the gamepads: a control held down or let go.
EMSCRIPTEN_KEEPALIVE void retrace_page_control(int control, int down) {
    if (retrace::session && control >= 1 && control <= 8)
        retrace::session->control(retrace::PageControl(control), down != 0);
}
}

int main() {
    static retrace::WebSession session;
    retrace::session = &session;
    session.run();
    return 0;
}
