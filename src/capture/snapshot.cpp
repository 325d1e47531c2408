// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/snapshot.hpp"

#include "capture/atomic_write.hpp"
#include "capture/output_path.hpp"
#include "capture/png_writer.hpp"
#include "capture/trace.hpp"
#include "failure/failure.hpp"

namespace retrace {

// Writes one file at one chosen refresh, with content made by a callback only at that moment. The
// path is checked on construction, and done_ lets either onRefresh() write or finish() report the
// miss, once.
Snapshot::Snapshot(std::int64_t refresh, std::string path, Content content)
    : refresh_(refresh), path_(std::move(path)), content_(std::move(content)) {
    if (auto problem = outputPathProblem(path_)) throw Refusal(*problem);
}

void Snapshot::onRefresh(std::int64_t refresh) {
    if (refresh != refresh_ || done_) return;
    done_ = true;
    if (auto failure = writeFileAtomically(path_, content_(refresh))) report(failure->message);
}

void Snapshot::finish() {
    if (done_) return;
    done_ = true;
    report(path_ + ": not written: the run ended before refresh " + std::to_string(refresh_));
}

Snapshot::Content screenPngOf(const Machine& machine) {
    // The machine is held by reference and read when the snapshot is due, so it must outlive the
    // returned function.
    return [&machine](std::int64_t) { return screenPng(machine); };
}

Snapshot::Content stateDocumentOf(const GameState& state) {
    return [&state](std::int64_t refresh) { return stateDocument(refresh, state); };
}

}  // namespace retrace
