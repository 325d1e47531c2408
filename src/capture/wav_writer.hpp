// The chip's output as a 16-bit PCM WAV, mono, at 49 716 Hz, through
// libsndfile. The header is brought up to date after every block written,
// so the file is valid up to its last block even if the process is killed.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_file.hpp"
#include "machine/opl/opl_device.hpp"

typedef struct sf_private_tag SNDFILE;

namespace retrace {

class WavWriter final : public OplSampleSink {
public:
    // Throws std::runtime_error("PATH: reason") when the file cannot be made.
    WavWriter(std::string path, CaptureErrorReporter report);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void samplesRendered(std::int64_t first, const std::int16_t* samples, std::size_t count) override;
    // Completes the file; later samples are ignored. Safe to call twice.
    void close();

    std::int64_t framesWritten() const { return frames_; }
    bool failed() const { return failed_; }

private:
    void fail(const std::string& reason);

    std::string path_;
    CaptureErrorReporter report_;
    SNDFILE* file_ = nullptr;
    std::int64_t frames_ = 0;
    bool failed_ = false;
};

}  // namespace retrace
