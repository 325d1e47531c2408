// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/recorder.hpp"

namespace retrace {

// Input events come in through two keyboard callbacks, are stamped with the machine's current
// refresh and end as script lines in the file. Until the head is written they wait in early_, so
// that the seed and the clock come before them. The callbacks hold this object's address, so the
// destructor has to clear them. Once finish or discard has run, later keys and refreshes are
// ignored.
Recorder::Recorder(std::string path, Machine& machine)
    : file_(std::move(path), CaptureFile::Kind::Lines), machine_(machine) {
    Keyboard& keyboard = machine_.keyboard();
    keyboard.onShiftState = [this](std::uint8_t byte) {
        ScriptEvent e;
        e.refresh = machine_.refresh();
        e.kind = ScriptEvent::Kind::Hold;
        e.shiftState = byte;
        record(e);
    };
    keyboard.onType = [this](KeyCode key) {
        ScriptEvent e;
        e.refresh = machine_.refresh();
        e.kind = ScriptEvent::Kind::Type;
        e.key = key;
        record(e);
    };
}

// The machine must still exist here, as the callbacks are cleared through the reference. One left
// set would call into a destroyed recorder at the next key.
Recorder::~Recorder() {
    machine_.keyboard().onShiftState = nullptr;
    machine_.keyboard().onType = nullptr;
}

void Recorder::record(const ScriptEvent& event) {
    if (finished_) return;
    if (headWritten_) writeEvent(event);
    else early_.push_back(event);
}

void Recorder::writeHead() {
    headWritten_ = true;
    file_.write("# retrace input recording\n");
    file_.write("seed " + std::to_string(machine_.seedUsed()) + "\n");
    file_.write("clock " + formatClock(machine_.config().startHundredths) + "\n");
    // Waiting events keep their own refresh: a key typed during refresh 0 is written as such,
    // though the head comes out at refresh 1.
    for (const auto& e : early_) writeEvent(e);
    early_.clear();
    file_.flush();
}

void Recorder::writeEvent(const ScriptEvent& event) {
    std::string line = formatEvent(event);
    if (line.empty()) {
        // A key the script's vocabulary cannot name: keep a note of it.
        line = "# " + std::to_string(event.refresh) + ": a key without a name was typed (character " +
               std::to_string(event.key.character) + ", scan code " + std::to_string(event.key.scan) + ")";
    }
    writeLine(line + "\n");
}

void Recorder::writeLine(const std::string& line) {
    file_.write(line);
    file_.flush();
}

void Recorder::onRefresh(std::int64_t refresh) {
    if (finished_) return;
    if (!headWritten_ && refresh >= 1) writeHead();
    // The request is looked at on every refresh, so endRecorded_ keeps the End event to a single
    // line. finish makes the same check for a request that no later refresh picked up.
    if (machine_.endRequested() && !endRecorded_) {
        endRecorded_ = true;
        ScriptEvent e;
        e.refresh = refresh;
        e.kind = ScriptEvent::Kind::End;
        record(e);
    }
}

void Recorder::finish() {
    if (finished_) return;
    // A run that ends before refresh 1 still gets its head, and with it the events waiting in
    // early_.
    if (!headWritten_) writeHead();
    if (machine_.endRequested() && !endRecorded_) {
        endRecorded_ = true;
        ScriptEvent e;
        e.refresh = machine_.refresh();
        e.kind = ScriptEvent::Kind::End;
        writeEvent(e);
    }
    // Refresh 0 counts too, so a run cut off after refresh 99 needs 100 refreshes to replay.
    if (machine_.timeStopped())
        file_.write("# the run was cut off after refresh " + std::to_string(machine_.refresh()) +
                    "; replay it with --refreshes " + std::to_string(machine_.refresh() + 1) + "\n");
    finished_ = true;
    file_.close();
}

void Recorder::discard() {
    finished_ = true;
    file_.discard();
}

}  // namespace retrace
