// SPDX-License-Identifier: GPL-2.0-or-later
// --record FILE: the input of a run as it reached the keyboard, written as
// an input script with the seed and the clock first, so that
// "--input FILE --headless" plays the same run again. Every event is
// written through at once: the recording is small, and a killed program
// leaves every key that reached the game.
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
    // Opens the file (throws a Refusal) and listens to the machine's keyboard from now on.
    Recorder(std::string path, Machine& machine);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() override;

    // A refresh begins. The seed is known from refresh 1 on (start-up seeds
    // the generator during refresh 0), so the script's head is written then.
    void onRefresh(std::int64_t refresh) override;
    // Completes the file; safe to call more than once.
    void finish() override;
    // The run did not start: the file goes if this run made it.
    void discard() override;

private:
    void record(const ScriptEvent& event);
    void writeHead();
    void writeEvent(const ScriptEvent& event);
    void writeLine(const std::string& line);

    CaptureFile file_;
    Machine& machine_;
    bool headWritten_ = false;
    bool endRecorded_ = false;
    bool finished_ = false;
    std::vector<ScriptEvent> early_;  // events before the head could be written
};

}  // namespace retrace
