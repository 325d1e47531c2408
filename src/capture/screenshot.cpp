// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/screenshot.hpp"

#include "capture/atomic_write.hpp"
#include "capture/output_path.hpp"
#include "capture/png_writer.hpp"

namespace retrace {

// Waits for one chosen refresh and writes the machine's screen as a PNG then; done_ lets at most
// one of writing, the "not written" message and discarding take effect.
Screenshot::Screenshot(std::int64_t refresh, std::string path, const Machine& machine)
    : refresh_(refresh), path_(std::move(path)), machine_(machine) {
    if (auto problem = outputPathProblem(path_)) throw OutputOpenError(*problem);
}

void Screenshot::onRefresh(std::int64_t refresh) {
    if (refresh != refresh_ || done_) return;
    // Set before the write, so that after a failed one finish does not add that the refresh was
    // never reached.
    done_ = true;
    if (auto failure = writeFileAtomically(path_, screenPng(machine_))) reportProblem(failure->message);
}

void Screenshot::finish() {
    if (done_) return;
    done_ = true;
    reportProblem(path_ + ": not written: the run ended before refresh " + std::to_string(refresh_));
}

void Screenshot::discard() { done_ = true; }

}  // namespace retrace
