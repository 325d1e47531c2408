// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's output as a 16-bit PCM WAV, mono, at 49 716 Hz. libsndfile
// makes the file; its bytes go through a CaptureFile (its policy and
// flushes). The header is valid from the start (an empty WAV) and is
// brought up to date after each flush of the samples, so that it never
// counts more than the file holds, even if the program is killed.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture.hpp"
#include "capture/capture_file.hpp"
#include "machine/opl/opl_device.hpp"

typedef struct sf_private_tag SNDFILE;

namespace retrace {

class WavWriter final : public OplSampleSink, public Capture {
public:
    // Opens the file and writes an empty WAV; throws a Refusal ("PATH: reason").
    explicit WavWriter(std::string path);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) override;
    // Writes out the samples since the last flush, then the header.
    void flush();
    // Flushes when a flush is due.
    void onRefresh(std::int64_t) override;
    // Completes the file; later samples are ignored. Safe to call twice.
    void finish() override;
    // The run did not start: the file goes if this run made it.
    void discard() override;

    // libsndfile's view of the file (its virtual I/O).
    struct Io;

private:
    CaptureFile file_;
    SNDFILE* sound_ = nullptr;
    std::int64_t position_ = 0;  // where libsndfile reads and writes
    std::int64_t headerCountsUpTo_ = 0;
};

}  // namespace retrace
