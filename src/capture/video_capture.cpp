// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_capture.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "capture/capture_folder.hpp"
#include "machine/time.hpp"

namespace retrace {

namespace {

// "M:SS" for a number of seconds.
std::string minutesSeconds(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 becomes 60 and prints "1:00", not
    // "0:60". Zero, negative and NaN input gives "0:00".
    const long whole = seconds > 0 ? std::lround(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

double refreshSeconds(std::int64_t refreshes) { return double(refreshes) / REFRESH_RATE; }

}  // namespace

// A Refusal thrown here leaves no object, so the destructor's finish() does not run.
VideoCaptures::VideoCaptures(const Machine& machine, Setup setup) : machine_(machine), setup_(std::move(setup)) {
    const VideoOptions& o = setup_.options;
    if (!o.path) return;
    if (!videoSupported()) throw Refusal("--video: this retrace was built without video support");
    const VideoFormat format = videoFormatFor(*o.path, o.codec, o.scale);
    named_ = openVideoWriter(*o.path, format, setup_.window);
}

VideoCaptures::~VideoCaptures() { finish(); }

// Erases the progress line first, as it has no newline and the message would otherwise run on from
// it; the next showProgress() draws it again.
void VideoCaptures::report(const std::string& text) {
    endProgressLine();
    retrace::report(text);
}

void VideoCaptures::passOnMessages(VideoWriter& writer) {
    while (auto message = writer.takeMessage()) report(*message);
}

void VideoCaptures::saved(VideoWriter& writer) {
    passOnMessages(writer);
    // framesQueued() also counts the refreshes left out, so it is the full total: with 700 queued
    // and 3 left out the message says "3 of 700".
    if (writer.framesLeftOut() > 0)
        report(writer.path() + ": " + std::to_string(writer.framesLeftOut()) + " of " +
               std::to_string(writer.framesQueued()) +
               " refreshes were left out, the encoder being behind (the frame before each is held)");
    if (writer.good() && &writer != named_.get())
        report("video saved to " + writer.path() + " (" + minutesSeconds(refreshSeconds(writer.framesQueued())) + ")");
}

void VideoCaptures::onRefresh(std::int64_t refresh) {
    if (finished_) return;
    if (named_) {
        if (firstRefresh_ < 0) {
            firstRefresh_ = refresh;
            began_ = lastShown_ = Clock::now();
        }
        named_->addFrame(refresh, machine_);
        passOnMessages(*named_);
    }
    // A zero wait only polls, so the machine's thread does not block here on the encoders' start.
    // Polling before toggled_ is used gives a capture that is ready now this very refresh as its
    // first frame.
    if (opening_.valid() && opening_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) opened();
    if (toggled_) {
        toggled_->addFrame(refresh, machine_);
        passOnMessages(*toggled_);
    }
    for (auto it = stopping_.begin(); it != stopping_.end();) {
        if (!(*it)->done()) {
            ++it;
            continue;
        }
        (*it)->finish();
        saved(**it);
        it = stopping_.erase(it);
    }
    if (setup_.progress && named_) showProgress(refresh);
}

void VideoCaptures::samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) {
    if (named_) named_->addSamples(first, samples, count);
    if (toggled_) toggled_->addSamples(first, samples, count);
}

void VideoCaptures::toggle() {
    if (finished_) return;
    if (opening_.valid()) return;  // starting: F9 again once it runs
    if (toggled_) {
        // stop() queues the end without waiting for the encoder, and the writer moves to
        // stopping_, where onRefresh() collects it once it is done. The move leaves toggled_ null,
        // so the next F9 can start a new capture while this one completes.
        toggled_->stop();
        report("video capture stopped: " + toggled_->path());
        stopping_.push_back(std::move(toggled_));
        return;
    }
    if (!videoSupported()) {
        report("cannot record a video: this retrace was built without video support");
        return;
    }
    // Made now, under a name that no other run (a second window) takes meanwhile.
    OrFailure<OutputFile> file = CaptureFolder(setup_.options.captureDir).createNewFile("mp4");
    if (!file) {
        report("cannot record a video: " + file.failure().message);
        return;
    }
    const std::string path = file->path();
    const int scale = setup_.options.scale;
    // Shared with the task so that the file can still be removed here when the thread fails to
    // start.
    auto made = std::make_shared<OutputFile>(std::move(*file));
    try {
        opening_ = std::async(std::launch::async, [made, scale]() -> OrFailure<std::unique_ptr<VideoWriter>> {
            try {
                const VideoFormat format = videoFormatFor(made->path(), std::nullopt, scale);
                return openVideoWriter(std::move(*made), format, true);
            } catch (const Refusal& e) {
                made->remove();  // unless the writer took it (and removed it itself)
                return Failure{e.what()};
            }
        });
    } catch (const std::system_error& e) {
        made->remove();
        report("cannot record a video: " + path + ": " + e.code().message());
        return;
    }
    openingPath_ = path;
}

// The F9 capture that was being set up is ready (or could not be made):
// it takes the refreshes from this one on.
void VideoCaptures::opened() {
    // get() waits if the task still runs, which finish() relies on, and leaves opening_ invalid,
    // so a failed start does not block the next F9.
    OrFailure<std::unique_ptr<VideoWriter>> opened = opening_.get();
    if (!opened) return report("cannot record a video: " + opened.failure().message);
    toggled_ = std::move(*opened);
    report("recording a video to " + openingPath_ + " (F9 stops it)");
}

void VideoCaptures::showProgress(std::int64_t refresh) {
    const auto now = Clock::now();
    // Redraws at most four times a second; lastShown_ starts at the first refresh, so nothing
    // shows in the first quarter second.
    if (now - lastShown_ < std::chrono::milliseconds(250)) return;
    lastShown_ = now;
    const double elapsed = std::chrono::duration<double>(now - began_).count();
    // Counts both ends: from refresh 100 to 169 is 70 refreshes.
    const std::int64_t done = refresh - firstRefresh_ + 1;
    const double speed = elapsed > 0 ? refreshSeconds(done) / elapsed : 0;
    std::string line = "retrace: video: " + std::to_string(done);
    if (setup_.expectedRefreshes) line += "/" + std::to_string(*setup_.expectedRefreshes);
    line += " refreshes";
    char figure[32];
    std::snprintf(figure, sizeof figure, ", %.1fx real time", speed);
    line += figure;
    // Video time left divided by speed: 30 seconds of video at 2.5x gives "0:12 left".
    if (setup_.expectedRefreshes && speed > 0 && *setup_.expectedRefreshes > done)
        line += ", " + minutesSeconds(refreshSeconds(*setup_.expectedRefreshes - done) / speed) + " left";
    // The carriage return overwrites in place and the escape erases what is left of a longer
    // earlier line.
    std::cerr << "\r" << line << "\033[K" << std::flush;
    progressShown_ = true;
}

void VideoCaptures::endProgressLine() {
    if (!progressShown_) return;
    progressShown_ = false;
    std::cerr << "\r\033[K" << std::flush;
}

void VideoCaptures::finish() {
    if (finished_) return;
    // Set before the waits so that a second call, such as the destructor's, returns at once.
    finished_ = true;
    // A capture still starting is waited for, then completed with the others, so its file is not
    // abandoned.
    if (opening_.valid()) opened();
    if (toggled_) stopping_.push_back(std::move(toggled_));
    for (auto& w : stopping_) {
        w->finish();
        saved(*w);
    }
    stopping_.clear();
    if (!named_) return;
    named_->finish();
    // Read before saved(), whose messages clear progressShown_ through endProgressLine().
    const bool shown = progressShown_;
    saved(*named_);
    // Without a first refresh began_ was never set, so no elapsed time could be given.
    if ((shown || setup_.verbose) && named_->good() && firstRefresh_ >= 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - began_).count();
        const double length = refreshSeconds(named_->framesQueued());
        char figure[64];
        std::snprintf(figure, sizeof figure, "%.1fx real time", elapsed > 0 ? length / elapsed : 0.0);
        report("video: " + named_->path() + ": " + std::to_string(named_->framesQueued()) + " refreshes (" +
               minutesSeconds(length) + ") in " + minutesSeconds(elapsed) + ", " + figure);
    }
}

void VideoCaptures::discard() {
    if (finished_) return;
    finished_ = true;
    if (!named_) return;
    named_->discard();
}

}  // namespace retrace
