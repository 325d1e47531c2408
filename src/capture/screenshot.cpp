#include "capture/screenshot.hpp"

#include <cstdio>

#include "capture/output_file.hpp"
#include "capture/png_writer.hpp"

namespace retrace {

Screenshot::Screenshot(std::int64_t refresh, std::string path, const Machine& machine)
    : refresh_(refresh), path_(std::move(path)), machine_(machine) {
    OutputFile probe(path_);
    probe.close();
}

void Screenshot::onRefresh(std::int64_t refresh) {
    if (refresh != refresh_ || done_) return;
    done_ = true;
    std::string error;
    if (!writeScreenPng(path_, machine_, &error)) reportProblem(error);
}

void Screenshot::finish() {
    if (done_) return;
    done_ = true;
    std::remove(path_.c_str());
    reportProblem(path_ + ": not written: the run ended before refresh " + std::to_string(refresh_));
}

void Screenshot::discard() {
    if (done_) return;
    done_ = true;
    std::remove(path_.c_str());
}

}  // namespace retrace
