// SPDX-License-Identifier: GPL-2.0-or-later
// The video captures of a run: the --video file, from the first refresh to
// the end of the run, and in the window the captures that F9 starts and
// stops (retrace-YYYYMMDD-HHMMSS.mp4 in the capture folder). Each takes the
// screen of every refresh (a refresh observer, after the screenshots, so
// that its frame of refresh N is the --screenshot N:FILE of the same run)
// and the chip's samples (a sample sink, so the chip renders while a video
// may want them).
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/video_format.hpp"
#include "capture/video_writer.hpp"
#include "failure/failure.hpp"
#include "machine/machine.hpp"
#include "machine/opl/opl_device.hpp"

namespace retrace {

class VideoCaptures final : public OplSampleSink, public Capture {
public:
    struct Setup {
        VideoOptions options;
        bool window = false;  // real time: F9 records, a full queue never waits
        // Headless with stderr on a terminal: a progress line, against this
        // many refreshes when known.
        bool progress = false;
        std::optional<std::int64_t> expectedRefreshes;
        bool verbose = false;
    };

    // Opens the --video file, if any. Throws a Refusal ("PATH: reason",
    // "--video-codec ...: ...", or no video support in this build).
    VideoCaptures(const Machine& machine, Setup setup);
    ~VideoCaptures() override;
    VideoCaptures(const VideoCaptures&) = delete;
    VideoCaptures& operator=(const VideoCaptures&) = delete;

    void onRefresh(std::int64_t refresh) override;
    void samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) override;

    // F9: starts a capture into the capture folder, or stops the one running.
    void toggle();
    // An F9 capture is running, or starting (what an on-screen "REC" note shows).
    bool recording() const { return toggled_ != nullptr || opening_.valid(); }
    // A capture takes the chip's samples now or soon: the --video file, or an F9 one.
    bool wantsSamples() const { return named_ != nullptr || recording(); }

    // Completes every capture (waits for the encoders); safe to call twice.
    void finish() override;
    // The run never started: the --video file is removed.
    void discard() override;

private:
    void report(const std::string& text);
    void passOnMessages(VideoWriter& writer);
    void endProgressLine();
    void showProgress(std::int64_t refresh);
    void saved(VideoWriter& writer);
    void opened();

    const Machine& machine_;
    Setup setup_;
    std::unique_ptr<VideoWriter> named_;    // --video FILE
    std::unique_ptr<VideoWriter> toggled_;  // F9
    // An F9 capture being set up, off the machine's thread (the encoders
    // take a while to start), and its file.
    std::future<OrFailure<std::unique_ptr<VideoWriter>>> opening_;
    std::string openingPath_;
    std::vector<std::unique_ptr<VideoWriter>> stopping_;  // F9 captures being completed
    bool finished_ = false;

    using Clock = std::chrono::steady_clock;
    Clock::time_point began_{}, lastShown_{};
    std::int64_t firstRefresh_ = -1;
    bool progressShown_ = false;
};

}  // namespace retrace
