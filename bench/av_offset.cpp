// SPDX-License-Identifier: GPL-2.0-or-later
// The offset between a video's sound and its pictures, from the run's
// --wav capture: the decoded sound is matched against the chip's samples
// (brought to 48 kHz) in ten-second stretches at the start, the middle and
// the end; the pictures' times are exact (frame n at n refreshes), so the
// lag of the sound is the offset. Prints one line per stretch, in ms
// (positive: the sound comes late).
//
//   av_offset CHIP.wav DECODED.wav FIRST_SOUND_TIME
//
// DECODED.wav is the video's sound decoded at 48 kHz (ffmpeg -i V -vn
// -acodec pcm_s16le), FIRST_SOUND_TIME the time of its first decoded frame
// in seconds (ffprobe -select_streams a -show_entries frame=pts_time).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<double> readStretch(const char* path, double from, double seconds, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "av_offset: %s: %s\n", path, sf_strerror(nullptr));
        std::exit(2);
    }
    *rate = info.samplerate;
    const auto first = sf_count_t(std::llround(from * info.samplerate));
    const auto count = sf_count_t(std::llround(seconds * info.samplerate));
    std::vector<short> raw(std::size_t(count) * std::size_t(info.channels));
    std::vector<double> out;
    if (first >= 0 && first < info.frames && sf_seek(f, first, SEEK_SET) >= 0) {
        const sf_count_t got = sf_readf_short(f, raw.data(), count);
        for (sf_count_t i = 0; i < got; ++i) out.push_back(raw[std::size_t(i * info.channels)]);
    }
    sf_close(f);
    return out;
}

sf_count_t frames(const char* path, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    *rate = info.samplerate;
    return info.frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: av_offset CHIP.wav DECODED.wav FIRST_SOUND_TIME\n");
        return 2;
    }
    const char* chipPath = argv[1];
    const char* decodedPath = argv[2];
    const double firstSound = std::atof(argv[3]);
    int chipRate = 0, rate = 0;
    const double length = double(frames(chipPath, &chipRate)) / chipRate;
    constexpr double STRETCH = 10.0, MAX_LAG = 0.05;
    for (double at : {2.0, length / 2, length - STRETCH - 2}) {
        // The chip's samples from `at`, at 48 kHz.
        const std::vector<double> chip = readStretch(chipPath, at, STRETCH + 1, &chipRate);
        // The decoded sound from the same time of the video.
        const std::vector<double> decoded =
            readStretch(decodedPath, at - firstSound - MAX_LAG, STRETCH + 2 * MAX_LAG, &rate);
        std::vector<double> at48;
        for (std::size_t i = 0;; ++i) {
            const double t = double(i) * chipRate / rate;
            const auto j = std::size_t(t);
            if (j + 1 >= chip.size() || at48.size() >= std::size_t(STRETCH * rate)) break;
            at48.push_back(chip[j] * (1 - (t - double(j))) + chip[j + 1] * (t - double(j)));
        }
        const int maxLag = int(MAX_LAG * rate);
        int best = 0;
        double bestScore = -1e300, energy = 0;
        for (double s : at48) energy += s * s;
        for (int lag = -maxLag; lag <= maxLag; ++lag) {
            double score = 0;
            for (std::size_t i = 0; i < at48.size(); ++i) {
                const std::size_t k = i + std::size_t(maxLag + lag);
                if (k < decoded.size()) score += at48[i] * decoded[k];
            }
            if (score > bestScore) bestScore = score, best = lag;
        }
        if (energy == 0) {
            std::printf("av_offset: at %7.1f s: silent, no measure\n", at);
            continue;
        }
        std::printf("av_offset: at %7.1f s (%5.1f min): the sound %+.3f ms from the picture (%+d samples at %d Hz)\n",
                    at, at / 60, 1000.0 * best / rate, best, rate);
    }
    return 0;
}
