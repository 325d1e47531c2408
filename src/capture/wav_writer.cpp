// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/wav_writer.hpp"

#include <sndfile.h>

#include <cstdio>

#include "failure/failure.hpp"
#include "machine/time.hpp"

namespace retrace {

// libsndfile writes the header at the start and the samples at the end; it
// rewrites the header (at offset 0, counting the file's length) only when
// asked to, after the samples have been flushed. Writes at the end are
// appended to the capture file, writes before it go in place; once the file
// has failed, everything is taken and dropped.
struct WavWriter::Io {
    static WavWriter& of(void* user) { return *static_cast<WavWriter*>(user); }
    static sf_count_t length(void* user) { return of(user).file_.length(); }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        WavWriter& w = of(user);
        const std::int64_t base = whence == SEEK_CUR ? w.position_ : whence == SEEK_END ? w.file_.length() : 0;
        w.position_ = base + offset;
        return w.position_;
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }  // written only
    static sf_count_t write(const void* data, sf_count_t count, void* user) {
        WavWriter& w = of(user);
        const std::string_view bytes(static_cast<const char*>(data), std::size_t(count));
        if (w.position_ == w.file_.length()) w.file_.write(bytes);
        else w.file_.writeAt(w.position_, bytes);
        w.position_ += count;
        return count;
    }
    static sf_count_t tell(void* user) { return of(user).position_; }
};

namespace {

SF_VIRTUAL_IO wavIo{WavWriter::Io::length, WavWriter::Io::seek, WavWriter::Io::read, WavWriter::Io::write,
                    WavWriter::Io::tell};

}  // namespace

WavWriter::WavWriter(std::string path) : file_(std::move(path), CaptureFile::Kind::Headed) {
    SF_INFO info{};
    info.samplerate = int(OPL_SAMPLE_RATE);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    sound_ = sf_open_virtual(&wavIo, SFM_WRITE, &info, this);
    if (!sound_) {
        const std::string reason = sf_strerror(nullptr);
        file_.discard();
        throw Refusal(file_.path() + ": " + reason);
    }
    // The header libsndfile writes first does not count itself; this one does.
    sf_command(sound_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    try {
        file_.flushAtOpen();
    } catch (...) {
        sf_close(sound_);
        sound_ = nullptr;
        throw;
    }
    headerCountsUpTo_ = file_.length();
}

WavWriter::~WavWriter() { finish(); }

void WavWriter::samplesRendered(std::int64_t, const std::int16_t* samples, std::size_t count) {
    if (!sound_ || !file_.good() || count == 0) return;
    sf_write_short(sound_, samples, sf_count_t(count));
}

void WavWriter::flush() {
    if (!sound_ || !file_.good() || file_.length() == headerCountsUpTo_) return;
    file_.flush();
    if (!file_.good()) return;
    // libsndfile counts the file's length, all of it now on the disk.
    sf_command(sound_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    file_.markWhole();
    headerCountsUpTo_ = file_.length();
}

void WavWriter::onRefresh(std::int64_t) {
    if (file_.due()) flush();
}

void WavWriter::finish() {
    if (!sound_) return;
    flush();
    sf_close(sound_);  // its last header rewrite changes nothing
    sound_ = nullptr;
    file_.close();
}

void WavWriter::discard() {
    if (sound_) sf_close(sound_);
    sound_ = nullptr;
    file_.discard();
}

}  // namespace retrace
