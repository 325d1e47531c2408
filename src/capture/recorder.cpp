// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/recorder.hpp"

#include <algorithm>

#include "failure/failure.hpp"

namespace retrace {

// Writes a run's input events to a text file, after a head that holds the seed and the clock.
// Events that come before the head wait in early_; later ones are written and flushed at once.
// written_ keeps the offset at which each event's line starts, so that a rewind can cut the file
// back to it. Loading a state starts the file over with the events given. After finish() or
// discard(), further calls record nothing.
Recorder::Recorder(std::string path, Machine& machine)
    : file_(std::move(path), CaptureFile::Kind::Lines), machine_(machine) {}

Recorder::~Recorder() = default;

void Recorder::record(const ScriptEvent& event) {
    if (finished_) return;
    if (event.kind == ScriptEvent::Kind::End) {
        if (endRecorded_) return;
        endRecorded_ = true;
    }
    // Before the head is written assistedAt_ is -1 and nothing is patched here: writeHead() takes
    // the flag from assisted_ instead.
    if (event.kind == ScriptEvent::Kind::Assisted && !assisted_) {
        assisted_ = true;
        writeAssisted();
    }
    if (headWritten_) writeEvent(event);
    else early_.push_back(event);
}

void Recorder::writeAssisted() {
    // A pipe cannot have its header written over: its "assisted" event says it.
    if (assistedAt_ < 0 || (assistedAt_ < file_.length() && !file_.seekable())) return;
    file_.writeAt(assistedAt_, "yes");
    file_.flush();
}

void Recorder::writeHead() {
    headWritten_ = true;
    RecordingHeader header;
    header.program = std::string(programVersion());
    header.seed = machine_.seedUsed();
    header.clockHundredths = machine_.config().startHundredths;
    header.highScore = highScore_;
    header.assisted = assisted_;
    const std::string line = formatHeader(header);
    // The place of the line's last three characters, taken before the line is written: at length 0
    // a line of 60 characters gives 57. formatHeader() must end the line with a field three
    // characters wide, since "yes" is written over it.
    if (!assisted_) assistedAt_ = file_.length() + std::int64_t(line.size()) - 3;
    file_.write(line + "\n");
    file_.write("# retrace input recording\n");
    file_.write("seed " + std::to_string(header.seed) + "\n");
    file_.write("clock " + formatClock(header.clockHundredths) + "\n");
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
    // The offset is taken before the write, so cutting there drops this line too. With events at
    // refresh 10 and 15, rewound(12) cuts where the second starts and keeps the first.
    written_.push_back({event.refresh, file_.length(), event.kind == ScriptEvent::Kind::End});
    file_.write(line + "\n");
    file_.flush();
}

void Recorder::rewound(std::int64_t refresh) {
    if (finished_) return;
    std::erase_if(early_, [refresh](const ScriptEvent& e) { return e.refresh >= refresh; });
    auto first =
        std::find_if(written_.begin(), written_.end(), [refresh](const Written& w) { return w.refresh >= refresh; });
    if (first != written_.end()) {
        if (file_.cutTo(first->offset)) {
            written_.erase(first, written_.end());
        } else {
            // What is written stays (a pipe): the rewind is written too, so
            // that the recording still replays to the same end.
            ScriptEvent e;
            e.refresh = machine_.refresh();
            e.kind = ScriptEvent::Kind::Rewind;
            // The machine must still stand at the later refresh: at 500, going back to 380 gives
            // 120.
            e.count = machine_.refresh() - refresh;
            writeEvent(e);
        }
    }
    // An End that was cut away must not keep a later one from being recorded.
    endRecorded_ = std::any_of(written_.begin(), written_.end(), [](const Written& w) { return w.end; }) ||
                   std::any_of(early_.begin(), early_.end(),
                               [](const ScriptEvent& e) { return e.kind == ScriptEvent::Kind::End; });
}

void Recorder::replaceWith(std::int32_t highScore, const std::vector<ScriptEvent>& events) {
    if (finished_) return;
    if (!file_.cutTo(0)) {
        if (!cutFailed_) report(file_.path() + ": cannot take back what it holds for the state loaded");
        cutFailed_ = true;
    }
    // The next onRefresh() from refresh 1 on, or finish(), writes a new head. Until then the
    // events passed through record() below gather in early_ and set assisted_ and endRecorded_
    // afresh.
    headWritten_ = false;
    written_.clear();
    early_.clear();
    endRecorded_ = false;
    assistedAt_ = -1;
    highScore_ = highScore;
    assisted_ = false;
    for (const auto& e : events) record(e);
}

void Recorder::onRefresh(std::int64_t refresh) {
    if (finished_) return;
    if (!headWritten_ && refresh >= 1) writeHead();
    if (machine_.endRequested() && !endRecorded_) {
        ScriptEvent e;
        e.refresh = refresh;
        e.kind = ScriptEvent::Kind::End;
        record(e);
    }
}

void Recorder::finish() {
    if (finished_) return;
    // A run that ends during refresh 0 still gets its head and its early events.
    if (!headWritten_) writeHead();
    if (machine_.endRequested() && !endRecorded_) {
        ScriptEvent e;
        e.refresh = machine_.refresh();
        e.kind = ScriptEvent::Kind::End;
        record(e);
    }
    if (machine_.timeStopped()) file_.write(cutOffComment(machine_.refresh()));
    finished_ = true;
    file_.close();
}

void Recorder::discard() {
    finished_ = true;
    file_.discard();
}

}  // namespace retrace
