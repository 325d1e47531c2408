// SPDX-License-Identifier: GPL-2.0-or-later
// One video file being written: the encoders and the muxer behind two
// worker threads, one drawing and encoding the pictures, one resampling and
// encoding the sound, fed a refresh at a time from the machine's thread.
//
// Time: frame n is the screen of the capture's n-th refresh, at exactly
// 25 175 000 / 359 200 frames per second (the time base is one refresh,
// 359 200 / 25 175 000 s), so the video lasts as long as the game did, to
// the frame. The sound starts at the first refresh's beginning and is
// resampled from the chip's 49 716 Hz to 48 kHz; at the end it is filled
// out to the end of the last frame, so the two end together too.
//
// The queue: each refresh's screen (its 64 000 indices, the palette and
// the pixel mask: 64 KiB) goes into a queue of at most
// VIDEO_QUEUE_FRAMES frames (one second, 4.4 MiB) that the picture worker
// empties. When it is full, a headless run waits for the worker (it renders
// as fast as the encoder allows); a run in the window never waits: that
// refresh's picture is left out (the frame before it is held in the file
// for one refresh longer, the sound goes on unbroken), and the count of
// pictures left out is reported at the end. The sound's own queue takes a
// refresh's samples (1.4 KiB) without a bound: its worker keeps far ahead.
//
// Errors: a write that fails (a full disk) stops the capture; the file is
// cut back to the end of the last whole fragment (MP4) or cluster
// (Matroska), so it still plays up to there, and one message says so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/output_file.hpp"
#include "capture/video_format.hpp"
#include "machine/machine.hpp"

namespace retrace {

constexpr int VIDEO_QUEUE_FRAMES = 70;

class VideoWriter {
public:
    virtual ~VideoWriter() = default;
    // The screen as shown during this refresh; the first one given is frame 0.
    virtual void addFrame(std::int64_t refresh, const Machine& machine) = 0;
    // The chip's samples, as an OplSampleSink gets them.
    virtual void addSamples(std::int64_t first, const std::int16_t* samples, std::size_t count) = 0;
    // No more refreshes: the worker completes the file in the background.
    virtual void stop() = 0;
    // True once the worker has completed (or given up on) the file.
    virtual bool done() const = 0;
    // Stops, and waits until the file is complete. Safe to call twice.
    virtual void finish() = 0;
    // The run did not start: finishes, and removes the file when this run
    // made it (one that was there, a FIFO or a device stays).
    virtual void discard() = 0;
    // The next message for the user ("PATH: ..."), if any; taken on the machine's thread.
    virtual std::optional<std::string> takeMessage() = 0;
    // False once the capture has stopped on an error.
    virtual bool good() const = 0;
    virtual const std::string& path() const = 0;
    virtual std::int64_t framesQueued() const = 0;   // refreshes given
    virtual std::int64_t framesLeftOut() const = 0;  // pictures left out of a full queue
};

// True when this program was built with FFmpeg's libraries.
bool videoSupported();

// Creates the file and sets up the encoders and the muxer; `realTime`: the
// machine keeps real time (the window), so a full queue never makes it
// wait. Throws a Refusal ("PATH: reason") when the file cannot be made
// or there is no video support.
std::unique_ptr<VideoWriter> openVideoWriter(const std::string& path, const VideoFormat& format, bool realTime);
// The same into a file already opened (OutputFile): the writer owns it, and
// removes it when it cannot start and this run made it.
std::unique_ptr<VideoWriter> openVideoWriter(OutputFile file, const VideoFormat& format, bool realTime);

}  // namespace retrace
