#include "capture/wav_writer.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "machine/time.hpp"

namespace retrace {

std::string systemReason(int error) { return std::strerror(error); }

WavWriter::WavWriter(std::string path, CaptureErrorReporter report)
    : path_(std::move(path)), report_(std::move(report)) {
    // Opened here rather than by libsndfile, so that the reason is the system's.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error(path_ + ": " + systemReason(errno));
    SF_INFO info{};
    info.samplerate = int(OPL_SAMPLE_RATE);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        std::string reason = sf_strerror(nullptr);
        ::close(fd);
        throw std::runtime_error(path_ + ": " + reason);
    }
    // Rewrite the header after every write, so that the file stays valid.
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
}

WavWriter::~WavWriter() { close(); }

void WavWriter::samplesRendered(std::int64_t, const std::int16_t* samples, std::size_t count) {
    if (!file_ || count == 0) return;
    sf_count_t written = sf_write_short(file_, samples, sf_count_t(count));
    if (written > 0) frames_ += written;
    if (written != sf_count_t(count)) fail(sf_strerror(file_));
}

void WavWriter::fail(const std::string& reason) {
    failed_ = true;
    if (report_) report_(path_ + ": write failed (" + reason + "); the WAV capture stops here");
    sf_close(file_);
    file_ = nullptr;
}

void WavWriter::close() {
    if (!file_) return;
    sf_write_sync(file_);
    if (sf_close(file_) != 0 && report_) report_(path_ + ": could not be completed");
    file_ = nullptr;
}

}  // namespace retrace
