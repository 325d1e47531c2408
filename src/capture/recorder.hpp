// SPDX-License-Identifier: GPL-2.0-or-later
// --record FILE: the input of a run as it reached the keyboard along the
// time line as finally played, written as an input script that begins with
// its header line (what the run started from), then the seed and the
// clock, so that "--input FILE --headless" plays the same run again. Every
// event is written through at once: the recording is small, and a killed
// program leaves every key that reached the game. When the time line goes
// back, the events of the abandoned branch are taken back out of the file
// (out of a pipe they cannot be: the rewind is written instead).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/capture_file.hpp"
#include "cli/script.hpp"
#include "machine/machine.hpp"

namespace retrace {

class Recorder final : public Capture {
public:
    // Opens the file; throws a Refusal. The run hands it its events (record()).
    Recorder(std::string path, Machine& machine);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() override;

    // The high score the game's HIGH started from, for the header.
    void setStartingHighScore(std::int32_t score) { highScore_ = score; }
    // An event of the time line as played: a key held or typed, the run's
    // end, the mark of an assisted game (which the header says too).
    void record(const ScriptEvent& event);
    // The time line went back to refresh N: the events from N on go.
    void rewound(std::int64_t refresh) override;
    // A state was loaded: the recording becomes that state's, from its header on.
    void replaceWith(std::int32_t highScore, const std::vector<ScriptEvent>& events);

    // A refresh begins. The seed is known from refresh 1 on (start-up seeds
    // the generator during refresh 0), so the script's head is written then.
    void onRefresh(std::int64_t refresh) override;
    // Completes the file; safe to call more than once.
    void finish() override;
    // The run did not start: the file goes if this run made it.
    void discard() override;

private:
    struct Written {
        std::int64_t refresh;
        std::int64_t offset;  // where its line begins
        bool end;
    };
    void writeHead();
    void writeEvent(const ScriptEvent& event);
    void writeAssisted();

    CaptureFile file_;
    Machine& machine_;
    std::int32_t highScore_ = 0;
    bool assisted_ = false;
    std::int64_t assistedAt_ = -1;  // the offset of the header's "no " once written
    bool headWritten_ = false;
    bool endRecorded_ = false;
    bool finished_ = false;
    bool cutFailed_ = false;
    std::vector<ScriptEvent> early_;  // events before the head could be written
    std::vector<Written> written_;
};

}  // namespace retrace
