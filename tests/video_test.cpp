// SPDX-License-Identifier: GPL-2.0-or-later
// Video captures through the retrace binary, read back with Debian's ffmpeg
// tools: the streams, codecs, frame rate and lengths ffprobe sees; the
// decoded pictures against the screenshots of the same run (lossless: equal;
// H.264: within 2 levels on flat areas); the decoded sound against the WAV
// capture; and a file that ffprobe reads without error after every way out
// of a run. Skipped in a build without video support (where --video must
// say so) or without ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <png.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/png_writer.hpp"
#include "capture/video_format.hpp"
#include "capture/video_picture.hpp"
#include "capture/video_writer.hpp"
#include "failure/failure.hpp"
#include "machine/time.hpp"
#include "picture/scaling.hpp"
#include "support/app_run.hpp"
#include "support/proof_x11.hpp"
#include "support/sound_support.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// --- running the binary ---

using test::Launch;
using test::RunningBinary;
using Ran = test::RunResult;

Launch withArgs(std::vector<std::string> args) {
    Launch launch;
    launch.args = std::move(args);
    return launch;
}

// Video runs are long under the sanitizers: five minutes each at most.
constexpr int RUN_SECONDS = 300;

Ran run(const Launch& launch) { return test::runRetraceBinary(launch, RUN_SECONDS); }

// Runs a shell command; its standard output, and its status in *status.
std::string shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int s = pclose(pipe);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool haveFfmpegTools() {
    return std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") == 0;
}

#define SKIP_WITHOUT_VIDEO()                                                            \
    do {                                                                                \
        if (!videoSupported()) GTEST_SKIP() << "built without video support";           \
        if (!haveFfmpegTools()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed"; \
    } while (0)

// --- what ffprobe says ---

using Fields = std::map<std::string, std::string>;

// Each stream's fields, as ffprobe reads them (every packet decoded).
std::vector<Fields> probeStreams(const std::string& path) {
    const std::string out = shell("ffprobe -v error -count_frames -show_streams " + quoted(path) + " 2>/dev/null");
    std::vector<Fields> streams;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line == "[STREAM]") streams.emplace_back();
        else if (auto eq = line.find('='); eq != std::string::npos && !streams.empty())
            streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return streams;
}

// ffprobe reads the whole file, decoding every frame, without a word on stderr.
::testing::AssertionResult probesClean(const std::string& path) {
    int status = 0;
    const std::string said = shell("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
                                       quoted(path) + " 2>&1 >/dev/null",
                                   &status);
    if (status != 0 || !said.empty())
        return ::testing::AssertionFailure() << "ffprobe on " << path << ": status " << status << ": " << said;
    return ::testing::AssertionSuccess();
}

// The presentation times of the video's frames (or the sound's decoded
// frames), in seconds, in order.
std::vector<double> frameTimes(const std::string& path, const char* stream) {
    const std::string out = shell(std::string("ffprobe -v error -select_streams ") + stream +
                                  " -show_entries frame=pts_time -of csv=p=0 " + quoted(path) + " 2>/dev/null");
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::stod(line));
    std::sort(times.begin(), times.end());
    return times;
}

// The video's packets' timestamps in the stream's time base.
std::vector<std::int64_t> videoPts(const std::string& path) {
    const std::string out = shell("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 " +
                                  quoted(path) + " 2>/dev/null");
    std::vector<std::int64_t> pts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) pts.push_back(std::stoll(line));
    std::sort(pts.begin(), pts.end());
    return pts;
}

// --- pictures ---

struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // R, G, B
    const std::uint8_t* at(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * 3]; }
};

Rgb readPng(const std::string& path) {
    Rgb image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << path << ": " << png.message;
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = int(png.width);
    image.height = int(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << png.message;
    return image;
}

// The screenshot at width × height by the window's scaling rule.
Rgb scaled(const Rgb& screen, int width, int height) {
    std::vector<std::uint32_t> in(SCREEN_BYTES), out(std::size_t(width) * height);
    for (int i = 0; i < SCREEN_BYTES; ++i) {
        const std::uint8_t* p = &screen.pixels[std::size_t(i) * 3];
        in[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    }
    scalePicture(in.data(), width, height, out.data(), width);
    Rgb image{width, height, std::vector<std::uint8_t>(out.size() * 3)};
    for (std::size_t i = 0; i < out.size(); ++i) {
        image.pixels[i * 3] = std::uint8_t(out[i]);
        image.pixels[i * 3 + 1] = std::uint8_t(out[i] >> 8);
        image.pixels[i * 3 + 2] = std::uint8_t(out[i] >> 16);
    }
    return image;
}

// Frame `n` of the video decoded to 8-bit RGB, as a player would show it:
// the colour matrix and range as tagged.
Rgb decodeFrame(const std::string& path, int n, int width, int height, const test::TempDir& dir) {
    const std::string raw = dir.file("frame.rgb");
    const std::string command = "ffmpeg -v error -y -i " + quoted(path) + " -vf 'select=eq(n\\," + std::to_string(n) +
                                ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 " + quoted(raw) + " 2>&1";
    const std::string said = shell(command);
    EXPECT_EQ(said, "") << command;
    Rgb image{width, height, {}};
    const std::string bytes = test::readFile(raw);
    EXPECT_EQ(bytes.size(), std::size_t(width) * height * 3) << "frame " << n << " of " << path;
    image.pixels.assign(bytes.begin(), bytes.end());
    image.pixels.resize(std::size_t(width) * height * 3);
    return image;
}

// --- sound ---

test::WavData decodeSound(const std::string& path, const test::TempDir& dir) {
    const std::string wav = dir.file("sound.wav");
    const std::string said =
        shell("ffmpeg -v error -y -i " + quoted(path) + " -vn -acodec pcm_s16le " + quoted(wav) + " 2>&1");
    EXPECT_EQ(said, "");
    return test::readWav(wav);
}

// Loudness per 10 ms: the root mean square about its mean of each window
// of `rate` / 100 samples (Opus's encoder takes any constant offset out).
std::vector<double> loudness(const std::vector<std::int16_t>& s, double rate) {
    std::vector<double> out;
    for (std::size_t k = 0;; ++k) {
        const auto begin = std::size_t(std::floor(double(k) * rate / 100.0));
        const auto end = std::size_t(std::floor(double(k + 1) * rate / 100.0));
        if (end > s.size()) break;
        double sum = 0, squares = 0;
        for (std::size_t i = begin; i < end; ++i) sum += s[i], squares += double(s[i]) * s[i];
        const double n = double(end - begin), mean = sum / n;
        out.push_back(std::sqrt(std::max(0.0, squares / n - mean * mean)));
    }
    return out;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= double(n), mb /= double(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// The lag in 48 kHz samples (within ±max) at which the decoded sound best
// matches the chip's samples brought to 48 kHz; positive: the video's sound
// comes late.
int soundLag(const std::vector<std::int16_t>& chip, const std::vector<std::int16_t>& decoded, int max) {
    std::vector<double> at48;
    for (std::size_t i = 0;; ++i) {
        const double t = double(i) * double(OPL_SAMPLE_RATE) / 48000.0;
        const auto j = std::size_t(t);
        if (j + 1 >= chip.size()) break;
        const double f = t - double(j);
        at48.push_back(double(chip[j]) * (1 - f) + double(chip[j + 1]) * f);
    }
    // Five seconds from the second second on.
    const std::size_t begin = 48'000, end = std::min({at48.size(), decoded.size(), std::size_t(6 * 48'000)});
    int best = 0;
    double bestScore = -1e300;
    for (int lag = -max; lag <= max; ++lag) {
        double score = 0;
        for (std::size_t i = begin; i + std::size_t(max) < end; ++i)
            score += at48[i] * double(decoded[std::size_t(std::int64_t(i) + lag)]);
        if (score > bestScore) bestScore = score, best = lag;
    }
    return best;
}

std::string oneLine(const std::string& text) { return text.substr(0, text.find('\n')); }

int lineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// --- the formats ---

TEST(VideoFormat, TheExtensionChoosesTheContainerAndTheOptionsTheCodecAndSize) {
    using C = VideoCodec;
    struct Case {
        std::string path;
        std::optional<VideoCodec> codec;
        int scale;
        VideoContainer container;
        VideoCodec video;
        AudioCodec audio;
        int width, height;
    };
    const Case cases[] = {
        {"a.mp4", {}, 0, VideoContainer::Mp4, C::H264, AudioCodec::Aac, 1280, 960},
        {"dir.x/A.MP4", C::H264, 2, VideoContainer::Mp4, C::H264, AudioCodec::Aac, 640, 480},
        {"a.mkv", {}, 0, VideoContainer::Mkv, C::H264, AudioCodec::Flac, 1280, 960},
        {"a.mkv", C::Ffv1, 0, VideoContainer::Mkv, C::Ffv1, AudioCodec::Flac, 320, 200},
        {"a.mkv", C::Ffv1, 3, VideoContainer::Mkv, C::Ffv1, AudioCodec::Flac, 960, 720},
        {"a.webm", {}, 1, VideoContainer::Webm, C::Vp9, AudioCodec::Opus, 320, 240},
        {"a.webm", C::Vp9, 8, VideoContainer::Webm, C::Vp9, AudioCodec::Opus, 2560, 1920},
    };
    for (const Case& c : cases) {
        const VideoFormat f = videoFormatFor(c.path, c.codec, c.scale);
        EXPECT_EQ(f.container, c.container) << c.path;
        EXPECT_EQ(f.codec, c.video) << c.path;
        EXPECT_EQ(f.audio, c.audio) << c.path;
        EXPECT_EQ(f.width(), c.width) << c.path << " " << c.scale;
        EXPECT_EQ(f.height(), c.height) << c.path << " " << c.scale;
    }
    const std::pair<const char*, std::optional<VideoCodec>> refused[] = {
        {"a.avi", {}},     {"a", {}},         {"a.mp4/b", {}},    {"a.mp4", C::Ffv1},
        {"a.mp4", C::Vp9}, {"a.mkv", C::Vp9}, {"a.webm", C::H264}};
    for (const auto& [path, codec] : refused) {
        try {
            videoFormatFor(path, codec, 0);
            ADD_FAILURE() << path << " accepted";
        } catch (const Refusal& e) {
            EXPECT_EQ(e.form(), MessageForm::Usage) << path << ": the options are at fault";
        }
    }
}

TEST(VideoOptions, ABadContainerCodecOrScaleEndsWithStatusTwoBeforeAnythingStarts) {
    struct Case {
        std::vector<std::string> args;  // after --video FILE
        std::string file;
        std::string said;  // in the message
    };
    const Case cases[] = {
        {{}, "v.avi", "v.avi: '.avi' is no video container here (use .mp4, .mkv or .webm)"},
        {{}, "v", "no extension"},
        {{}, ".mp4", "/.mp4: no name before '.mp4'; name the video, e.g. run.mp4"},
        {{}, ".WebM", "/.WebM: no name before '.WebM'; name the video, e.g. run.WebM"},
        {{"--video-codec", "ffv1"}, "v.mp4", "--video-codec ffv1: not for .mp4, which holds h264 (ffv1 goes in .mkv)"},
        {{"--video-codec", "h264"},
         "v.webm",
         "--video-codec h264: not for .webm, which holds vp9 (h264 goes in .mp4 or .mkv)"},
        {{"--video-codec", "theora"}, "v.mkv", "--video-codec: 'theora' is not one of h264, ffv1, vp9"},
        {{"--video-scale", "0"}, "v.mp4", "--video-scale: '0' is not a video scale 1..8"},
        {{"--video-scale", "9"}, "v.mp4", "--video-scale: '9' is too large for a video scale 1..8"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        Launch launch;
        launch.args = {"--headless", "--refreshes",     "10",      "--record",      dir.file("r.txt"),
                       "--wav",      dir.file("s.wav"), "--video", dir.file(c.file)};
        launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
        const Ran r = run(launch);
        EXPECT_EQ(r.status, 2) << c.file << ": " << r.err;
        const bool optionFault = c.said.rfind("--video-codec: ", 0) == 0 || c.said.rfind("--video-scale", 0) == 0;
        if (videoSupported() || optionFault) EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        else EXPECT_NE(r.err.find("--video: this retrace was built without video support"), std::string::npos) << r.err;
        // Nothing was left behind.
        for (const char* name : {"r.txt", "s.wav"}) EXPECT_FALSE(fs::exists(dir.file(name))) << name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir.file(c.file))) << c.file;
    }
}

TEST(VideoOptions, ABuildWithoutVideoSaysSo) {
    if (videoSupported()) GTEST_SKIP() << "built with video support";
    test::TempDir dir;
    const Ran r = run(withArgs({"--headless", "--refreshes", "10", "--video", dir.file("v.mp4")}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(oneLine(r.err), "retrace: --video: this retrace was built without video support");
}

// --- the picture, drawn into the codec's planes ---

// The game sets its palette before its first refresh and keeps it; a change
// later (the timing bar's tint through a pause, the DAC's pixel mask) must
// still reach every row of a picture drawn only where the screen changed.
TEST(VideoPicture, EveryRowFollowsAChangeOfThePaletteOrThePixelMask) {
    std::vector<std::uint8_t> screen(SCREEN_BYTES);
    for (int i = 0; i < SCREEN_BYTES; ++i) screen[std::size_t(i)] = std::uint8_t(i * 7 + i / SCREEN_WIDTH);
    Palette first{}, second{};
    for (int i = 0; i < 256; ++i) {
        first[std::size_t(i)] = {std::uint8_t(i % 64), std::uint8_t(i * 3 % 64), std::uint8_t(i * 7 % 64)};
        second[std::size_t(i)] = {std::uint8_t(63 - i % 64), std::uint8_t(i * 5 % 64), std::uint8_t(i / 4)};
    }
    std::vector<std::uint32_t> plane(SCREEN_BYTES);
    std::uint8_t* planes[] = {reinterpret_cast<std::uint8_t*>(plane.data())};
    const int strides[] = {SCREEN_WIDTH * 4};
    VideoPicture picture(VideoPicture::Layout::Bgr0, 0);
    auto expectShown = [&](const Palette& palette, std::uint8_t mask) {
        for (int i = 0; i < SCREEN_BYTES; ++i) {
            const Rgb6& e = palette[screen[std::size_t(i)] & mask];
            const std::uint32_t want =
                std::uint32_t(level8(e.b)) | std::uint32_t(level8(e.g)) << 8 | std::uint32_t(level8(e.r)) << 16;
            ASSERT_EQ(plane[std::size_t(i)], want) << "pixel " << i % SCREEN_WIDTH << "," << i / SCREEN_WIDTH;
        }
    };
    picture.draw(screen.data(), first, 0xFF, planes, strides, false);
    expectShown(first, 0xFF);
    picture.draw(screen.data(), second, 0xFF, planes, strides, true);
    expectShown(second, 0xFF);
    picture.draw(screen.data(), second, 0x0F, planes, strides, true);
    expectShown(second, 0x0F);
    // An unchanged frame draws nothing.
    picture.draw(screen.data(), second, 0x0F, planes, strides, true);
    EXPECT_EQ(picture.rowsDrawn(), 0);

    // Y'CbCr: a screen of one colour, then the colour changed.
    std::vector<std::uint8_t> flat(SCREEN_BYTES, 9);
    VideoPicture yuv(VideoPicture::Layout::Yuv420, 1);
    std::vector<std::uint8_t> y(320 * 240), u(160 * 120), v(160 * 120);
    std::uint8_t* yuvPlanes[] = {y.data(), u.data(), v.data()};
    const int yuvStrides[] = {320, 160, 160};
    for (const Palette* p : {&first, &second}) {
        yuv.draw(flat.data(), *p, 0xFF, yuvPlanes, yuvStrides, p == &second);
        const YuvLevels want = yuvOf((*p)[9]);
        EXPECT_EQ(std::count(y.begin(), y.end(), std::uint8_t((want.y + 128) >> 8)), std::ptrdiff_t(y.size()));
        EXPECT_EQ(std::count(u.begin(), u.end(), std::uint8_t((want.u + 128) >> 8)), std::ptrdiff_t(u.size()));
        EXPECT_EQ(std::count(v.begin(), v.end(), std::uint8_t((want.v + 128) >> 8)), std::ptrdiff_t(v.size()));
    }
}

// The levels of the colours that matter, against BT.709's limited range.
TEST(VideoPicture, ColoursBecomeBt709LimitedRangeLevels) {
    struct Case {
        Rgb6 colour;
        double y, u, v;
    };
    const Case cases[] = {
        {{0, 0, 0}, 16, 128, 128},       {{63, 63, 63}, 235, 128, 128},  {{63, 0, 0}, 63.0, 102.0, 240},
        {{0, 63, 0}, 173.0, 42.0, 26.0}, {{0, 0, 63}, 32.0, 240, 118.0},
    };
    for (const Case& c : cases) {
        const YuvLevels l = yuvOf(c.colour);
        EXPECT_NEAR(l.y / 256.0, c.y, 0.6) << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
        EXPECT_NEAR(l.u / 256.0, c.u, 0.6) << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
        EXPECT_NEAR(l.v / 256.0, c.v, 0.6) << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
    }
}

// --- the writer's threads ---

// pthread_create, made to fail on demand. The test's own definition comes
// before the C library's for every library in the process, so the thread
// starts of std::thread (in libstdc++) come here too.
struct ThreadStarts {
    std::mutex mutex;
    void* (*stdThreadRoutine)(void*) = nullptr;  // how libstdc++ starts a std::thread
    bool learning = false;
    int failAt = 0;  // the n-th std::thread start from now on fails (0: none does)
} threadStarts;

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    {
        std::lock_guard lock(threadStarts.mutex);
        if (threadStarts.learning) threadStarts.stdThreadRoutine = routine;
        if (threadStarts.failAt > 0 && routine == threadStarts.stdThreadRoutine && --threadStarts.failAt == 0)
            return EAGAIN;
    }
    return real(thread, attr, routine, arg);
}

int threadsOfThisProcess() {
    return int(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// The writer's two workers start one after the other: when the second
// cannot, the first is stopped and joined (no thread is left, and none is
// left joinable, which would end the program), the file made for the
// capture goes, and the refusal names it.
TEST(VideoWriter, WhenItsSecondWorkerCannotStartNothingIsLeftRunningOrBehind) {
    if (!videoSupported()) GTEST_SKIP() << "built without video support";
    {
        std::lock_guard lock(threadStarts.mutex);
        threadStarts.learning = true;
    }
    std::thread([] {}).join();
    {
        std::lock_guard lock(threadStarts.mutex);
        threadStarts.learning = false;
        ASSERT_NE(threadStarts.stdThreadRoutine, nullptr) << "pthread_create is not this test's";
    }
    test::TempDir dir;
    const std::string path = dir.file("v.mkv");
    const int before = threadsOfThisProcess();
    for (int failing : {1, 2}) {
        SCOPED_TRACE("std::thread start " + std::to_string(failing) + " fails");
        {
            std::lock_guard lock(threadStarts.mutex);
            threadStarts.failAt = failing;
        }
        try {
            openVideoWriter(path, videoFormatFor(path, VideoCodec::Ffv1, 1), false);
            ADD_FAILURE() << "opened";
        } catch (const Refusal& e) {
            EXPECT_EQ(std::string(e.what()),
                      path + ": cannot start the encoder's threads (" + systemReason(EAGAIN) + ")");
        }
        {
            std::lock_guard lock(threadStarts.mutex);
            EXPECT_EQ(threadStarts.failAt, 0) << "fewer threads started than expected";
            threadStarts.failAt = 0;
        }
        EXPECT_EQ(threadsOfThisProcess(), before);
        EXPECT_FALSE(fs::exists(path));
    }
    // And with every thread there, the writer works.
    auto writer = openVideoWriter(path, videoFormatFor(path, VideoCodec::Ffv1, 1), false);
    const Machine machine;
    writer->addFrame(0, machine);
    writer->finish();
    EXPECT_TRUE(writer->good());
    EXPECT_EQ(writer->takeMessage(), std::nullopt);
}

// --- the captures ---

constexpr int SHORT_RUN = 350;

struct Kind {
    std::string file, codec;
    const char* videoCodec;
    const char* audioCodec;
    int width, height;
    const char* aspect;
    const char* colourSpace;
    const char* range;
};

const Kind KINDS[] = {
    {"v.mp4", "", "h264", "aac", 1280, 960, "1:1", "bt709", "tv"},
    {"v.mkv", "", "h264", "flac", 1280, 960, "1:1", "bt709", "tv"},
    {"v.mkv", "ffv1", "ffv1", "flac", 320, 200, "5:6", "gbr", "pc"},
    {"v.webm", "", "vp9", "opus", 1280, 960, "1:1", "bt709", "tv"},
};

std::vector<std::string> videoArgs(const test::TempDir& dir, const Kind& k) {
    std::vector<std::string> args{"--video", dir.file(k.file)};
    if (!k.codec.empty()) args.insert(args.end(), {"--video-codec", k.codec});
    return args;
}

TEST(VideoCapture, EachContainerHoldsItsStreamsAtTheRefreshRateOneFrameARefreshWithTheSoundAsLong) {
    SKIP_WITHOUT_VIDEO();
    const double frame = double(DOTS_PER_REFRESH) / double(DOTS_PER_SECOND);
    for (const Kind& k : KINDS) {
        SCOPED_TRACE(k.file + " " + k.codec);
        test::TempDir dir;
        Launch launch;
        launch.args = {"--headless", "--autoplay", "--seed", "5", "--refreshes", std::to_string(SHORT_RUN)};
        for (auto& a : videoArgs(dir, k)) launch.args.push_back(a);
        const Ran r = run(launch);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        const std::string path = dir.file(k.file);
        EXPECT_TRUE(probesClean(path));

        const auto streams = probeStreams(path);
        ASSERT_EQ(streams.size(), 2u);
        Fields v = streams[0], a = streams[1];
        EXPECT_EQ(v["codec_type"], "video");
        EXPECT_EQ(v["codec_name"], k.videoCodec);
        EXPECT_EQ(v["width"], std::to_string(k.width));
        EXPECT_EQ(v["height"], std::to_string(k.height));
        EXPECT_EQ(v["sample_aspect_ratio"], k.aspect);
        EXPECT_EQ(v["color_space"], k.colourSpace);
        EXPECT_EQ(v["color_range"], k.range);
        EXPECT_EQ(v["color_primaries"], "bt709");
        EXPECT_EQ(v["color_transfer"], "iec61966-2-1");
        EXPECT_EQ(v["nb_read_frames"], std::to_string(SHORT_RUN));
        EXPECT_EQ(a["codec_type"], "audio");
        EXPECT_EQ(a["codec_name"], k.audioCodec);
        EXPECT_EQ(a["sample_rate"], "48000");
        EXPECT_EQ(a["channels"], "1");

        // Frame n at n refreshes: exactly in MP4's time base of 1796/125875 s
        // (359 200 / 25 175 000 reduced), to the millisecond in Matroska's.
        const auto pts = videoPts(path);
        ASSERT_EQ(pts.size(), std::size_t(SHORT_RUN));
        if (k.file == "v.mp4") {
            EXPECT_EQ(v["time_base"], "1/125875");
            EXPECT_EQ(v["r_frame_rate"], "125875/1796");
            for (int n = 0; n < SHORT_RUN; ++n) ASSERT_EQ(pts[std::size_t(n)], std::int64_t(n) * 1796) << "frame " << n;
        } else {
            EXPECT_EQ(v["time_base"], "1/1000");
            for (int n = 0; n < SHORT_RUN; ++n)
                ASSERT_LE(std::abs(double(pts[std::size_t(n)]) - n * frame * 1000.0), 0.5) << "frame " << n;
        }

        // The sound starts with the first frame (a .webm's 7 ms later, its
        // first moment left out, so that Opus's delay is never stamped before
        // the picture) and lasts as long as the frames do.
        const auto videoTimes = frameTimes(path, "v");
        const auto soundTimes = frameTimes(path, "a");
        ASSERT_FALSE(videoTimes.empty());
        ASSERT_FALSE(soundTimes.empty());
        // MP4's priming is stamped before 0 and not played.
        auto firstPlayed = std::find_if(soundTimes.begin(), soundTimes.end(), [](double t) { return t >= -1e-9; });
        ASSERT_NE(firstPlayed, soundTimes.end());
        const double soundStart = std::string(k.audioCodec) == "opus" ? 0.007 : 0;
        EXPECT_NEAR(*firstPlayed, videoTimes.front() + soundStart, 0.0005);
        // So a converter that makes a Matroska file start at 0 leaves its
        // picture where it is, and FFmpeg with its defaults converts every
        // file without a word, one frame for each refresh, in order (not
        // doubled and dropped). (MP4's priming is before 0, cut by its edit
        // list: moved after it, the pictures keep their spacing.)
        const std::string start = shell("ffprobe -v error -show_entries format=start_time -of csv=p=0 " + quoted(path));
        if (k.file != "v.mp4") {
            EXPECT_EQ(start, "0.000000\n");
        }
        const std::string said = shell("ffmpeg -v warning -i " + quoted(path) + " -f null - 2>&1");
        EXPECT_EQ(lineCount(said), 0) << "the first of them: " << oneLine(said);
        std::vector<std::int64_t> converted;
        std::istringstream crcs(shell("ffmpeg -v error -i " + quoted(path) + " -map 0:v -f framecrc - 2>/dev/null"));
        for (std::string line; std::getline(crcs, line);)
            if (!line.empty() && line[0] != '#') converted.push_back(std::stoll(line.substr(line.find(',') + 1)));
        ASSERT_EQ(converted.size(), std::size_t(SHORT_RUN));
        const std::int64_t first = k.file == "v.mp4" ? std::llround(-std::stod(start) / frame) : 0;
        for (int n = 0; n < SHORT_RUN; ++n) ASSERT_EQ(converted[std::size_t(n)], first + n) << "converted frame " << n;
        // Where the decoded sound ends: its first frame's time (before 0 for
        // the encoder's priming) and its length.
        const test::WavData sound = decodeSound(path, dir);
        EXPECT_NEAR(soundTimes.front() + double(sound.samples.size()) / 48000.0, SHORT_RUN * frame, frame);
    }
}

TEST(VideoCapture, TheLosslessCaptureHoldsTheScreenshotsExactlyNativeAndScaled) {
    SKIP_WITHOUT_VIDEO();
    const int refreshes[] = {120, 333, 599};
    for (int scale : {0, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        test::TempDir dir;
        Launch launch;
        launch.args = {"--headless", "--autoplay",      "--seed",        "11",  "--refreshes", "600",
                       "--video",    dir.file("v.mkv"), "--video-codec", "ffv1"};
        if (scale) launch.args.insert(launch.args.end(), {"--video-scale", std::to_string(scale)});
        for (int n : refreshes)
            launch.args.insert(launch.args.end(),
                               {"--screenshot", std::to_string(n) + ":" + dir.file(std::to_string(n) + ".png")});
        const Ran r = run(launch);
        ASSERT_EQ(r.status, 0) << r.err;
        const int width = scale ? 320 * scale : 320, height = scale ? 240 * scale : 200;
        for (int n : refreshes) {
            const Rgb shot = readPng(dir.file(std::to_string(n) + ".png"));
            const Rgb expected = scale ? scaled(shot, width, height) : shot;
            const Rgb frame = decodeFrame(dir.file("v.mkv"), n, width, height, dir);
            ASSERT_EQ(frame.pixels.size(), expected.pixels.size());
            std::size_t differ = 0, first = 0;
            for (std::size_t i = 0; i < frame.pixels.size(); ++i)
                if (frame.pixels[i] != expected.pixels[i] && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << "frame " << n << ": first at pixel " << first / 3 % std::size_t(width) << ","
                                  << first / 3 / std::size_t(width);
        }
    }
}

TEST(VideoCapture, TheH264ColoursAreTheScreenshotsWithinTwoLevelsOnFlatAreas) {
    SKIP_WITHOUT_VIDEO();
    test::TempDir dir;
    // The playfield's grey, the black borders, the green shields, white
    // aliens, in play and while things move over the grey.
    const int refreshes[] = {200, 400, 555, 800, 999};
    Launch launch;
    launch.args = {"--headless", "--autoplay", "--seed", "5", "--refreshes", "1000", "--video", dir.file("v.mp4")};
    for (int n : refreshes)
        launch.args.insert(launch.args.end(),
                           {"--screenshot", std::to_string(n) + ":" + dir.file(std::to_string(n) + ".png")});
    const Ran r = run(launch);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = rowBlends(960);
    const auto columns = columnSources(1280);
    for (int n : refreshes) {
        SCOPED_TRACE("refresh " + std::to_string(n));
        const Rgb shot = readPng(dir.file(std::to_string(n) + ".png"));
        const Rgb expected = scaled(shot, 1280, 960);
        const Rgb frame = decodeFrame(dir.file("v.mp4"), n, 1280, 960, dir);
        ASSERT_EQ(frame.pixels.size(), expected.pixels.size());
        // A flat area: the screen pixels whose 9 × 9 neighbours all have their
        // colour, so that no edge is nearer than the codec's blocks of chroma
        // (16 × 16 pixels of the picture).
        auto flat = [&](int x, int y) {
            if (x < 4 || y < 4 || x >= SCREEN_WIDTH - 4 || y >= SCREEN_HEIGHT - 4) return false;
            const std::uint8_t* c = shot.at(x, y);
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    if (!std::equal(c, c + 3, shot.at(x + dx, y + dy))) return false;
            return true;
        };
        std::vector<char> flatScreen(SCREEN_BYTES);
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) flatScreen[std::size_t(y) * SCREEN_WIDTH + x] = flat(x, y);
        std::map<std::uint32_t, int> colours;  // flat pixels of each colour
        int worst = 0;
        for (int y = 0; y < 960; ++y)
            for (int x = 0; x < 1280; ++x) {
                if (!flatScreen[std::size_t(rows[std::size_t(y)].top) * SCREEN_WIDTH +
                                std::size_t(columns[std::size_t(x)])])
                    continue;
                const std::uint8_t* want = expected.at(x, y);
                const std::uint8_t* got = frame.at(x, y);
                ++colours[std::uint32_t(want[0]) << 16 | std::uint32_t(want[1]) << 8 | want[2]];
                for (int ch = 0; ch < 3; ++ch) {
                    const int d = std::abs(int(got[ch]) - int(want[ch]));
                    worst = std::max(worst, d);
                    ASSERT_LE(d, 2) << "pixel " << x << "," << y << " (" << int(want[0]) << "," << int(want[1]) << ","
                                    << int(want[2]) << ") came out (" << int(got[0]) << "," << int(got[1]) << ","
                                    << int(got[2]) << ")";
                }
            }
        // A fair trial: large areas of grey and black, and the green of the shields.
        std::string counts;
        int large = 0;
        for (auto [colour, count] : colours) {
            large += count >= 50'000;
            char text[32];
            std::snprintf(text, sizeof text, " #%06x: %d", colour, count);
            counts += text;
        }
        EXPECT_GE(colours.size(), 3u) << counts;
        EXPECT_GE(large, 2) << counts;
        std::cout << "H.264 frame " << n << ": at most " << worst << " levels off on flat areas of" << counts << "\n";
    }
}

TEST(VideoCapture, TheSoundIsTheWavCaptureResampledAndInStepWithThePicture) {
    SKIP_WITHOUT_VIDEO();
    for (const Kind& k : KINDS) {
        if (k.codec == "ffv1") continue;  // the same FLAC as the other .mkv
        SCOPED_TRACE(k.file);
        test::TempDir dir;
        Launch launch;
        launch.args = {"--headless", "--autoplay", "--seed", "5", "--refreshes", "1400", "--wav", dir.file("s.wav")};
        for (auto& a : videoArgs(dir, k)) launch.args.push_back(a);
        const Ran r = run(launch);
        ASSERT_EQ(r.status, 0) << r.err;
        test::WavData chip = test::readWav(dir.file("s.wav"));
        test::WavData decoded = decodeSound(dir.file(k.file), dir);
        ASSERT_EQ(decoded.rate, 48000);
        // The decoded sound begins with the first frame the decoder gives,
        // stamped before 0 when it is the encoder's priming (MP4's AAC): the
        // chip's first sample comes `lag` samples in, and must be played at
        // the first picture's time.
        const int lag = soundLag(chip.samples, decoded.samples, 1200);
        const double offset =
            frameTimes(dir.file(k.file), "a").front() + lag / 48000.0 - frameTimes(dir.file(k.file), "v").front();
        EXPECT_LE(std::abs(offset), 0.0005)
            << "the sound is " << offset * 1000 << " ms late (" << lag << " samples in)";
        // (A .webm's sound begins after the picture, with the chip's sound of
        // that moment: `lag` is before its start.)
        if (lag > 0) decoded.samples.erase(decoded.samples.begin(), decoded.samples.begin() + lag);
        if (lag < 0)
            chip.samples.erase(chip.samples.begin(),
                               chip.samples.begin() + std::lround(-lag * double(OPL_SAMPLE_RATE) / 48000.0));
        const double c = correlation(loudness(chip.samples, double(OPL_SAMPLE_RATE)), loudness(decoded.samples, 48000));
        EXPECT_GT(c, 0.99);
        std::cout << k.file << ": loudness correlation " << c << ", the sound " << offset * 1000
                  << " ms after the picture\n";
    }
}

// --- every way out ---

// Waits until `path` holds at least `bytes` bytes, or the child has ended.
bool grew(RunningBinary& child, const std::string& path, std::uintmax_t bytes, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline && child.running()) {
        if (fs::exists(path, ec) && fs::file_size(path, ec) >= bytes) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

int framesIn(const std::string& path) {
    auto streams = probeStreams(path);
    return streams.empty() ? 0 : std::atoi(streams[0]["nb_read_frames"].c_str());
}

TEST(VideoCapture, EndingByEscapeOrTheRefreshCountLeavesEveryRefreshInTheFile) {
    SKIP_WITHOUT_VIDEO();
    test::TempDir dir;
    test::writeFile(dir.file("esc.txt"), "seed 3\n0 hold\n100 type esc\n");
    const Ran byEscape = run(withArgs({"--headless", "--input", dir.file("esc.txt"), "--video", dir.file("esc.mp4"),
                                       "--trace", dir.file("t.jsonl")}));
    EXPECT_EQ(byEscape.status, 0) << byEscape.err;
    EXPECT_TRUE(probesClean(dir.file("esc.mp4")));
    // One frame for each refresh the run began (the trace has a line for each).
    EXPECT_EQ(framesIn(dir.file("esc.mp4")), int(test::readLines(dir.file("t.jsonl")).size()));

    const Ran byCount = run(withArgs({"--headless", "--autoplay", "--refreshes", "77", "--video", dir.file("n.webm")}));
    EXPECT_EQ(byCount.status, 0) << byCount.err;
    EXPECT_TRUE(probesClean(dir.file("n.webm")));
    EXPECT_EQ(framesIn(dir.file("n.webm")), 77);
}

TEST(VideoCapture, SigintAndSigtermEndTheRunWithTheFileComplete) {
    SKIP_WITHOUT_VIDEO();
    for (int signal : {SIGINT, SIGTERM}) {
        for (const char* file : {"v.mp4", "v.mkv"}) {
            SCOPED_TRACE(std::string(file) + (signal == SIGINT ? " SIGINT" : " SIGTERM"));
            test::TempDir dir;
            RunningBinary child(
                withArgs({"--headless", "--autoplay", "--refreshes", "10000000", "--video", dir.file(file)}));
            ASSERT_TRUE(grew(child, dir.file(file), 200'000)) << child.err();
            kill(child.pid(), signal);
            EXPECT_EQ(child.wait(60).status, 0);
            EXPECT_EQ(child.err(), "");
            EXPECT_TRUE(probesClean(dir.file(file)));
            EXPECT_GT(framesIn(dir.file(file)), 100);
        }
    }
}

// A second run given the video another run is writing is refused before it
// starts; the first one's file plays to its end.
TEST(VideoCapture, AVideoAnotherRunIsWritingIsRefusedAndTheFirstPlays) {
    SKIP_WITHOUT_VIDEO();
    test::TempDir dir;
    const std::string path = dir.file("v.mkv");
    RunningBinary first(withArgs({"--headless", "--autoplay", "--refreshes", "10000000", "--video", path}));
    ASSERT_TRUE(grew(first, path, 1)) << first.err();
    std::this_thread::sleep_for(500ms);
    const Ran second = run(withArgs({"--headless", "--autoplay", "--refreshes", "100", "--video", path}));
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "retrace: " + path + ": is being written by another run\n");
    ASSERT_TRUE(first.running());
    kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait(60).status, 0);
    EXPECT_EQ(first.err(), "");
    EXPECT_TRUE(probesClean(path));
    EXPECT_GT(framesIn(path), 10);
}

TEST(VideoCapture, AFullDiskStopsTheCaptureWithOneMessageTheGameGoesOnAndTheFilePlays) {
    SKIP_WITHOUT_VIDEO();
    struct Case {
        std::vector<std::string> args;
        std::string file;
        long limit;
    };
    const Case cases[] = {
        {{}, "v.mp4", 150'000},  {{}, "v.mp4", 700'001},
        {{}, "v.mkv", 150'000},  {{"--video-codec", "ffv1"}, "v.mkv", 1'000'003},
        {{}, "v.webm", 400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " at " + std::to_string(c.limit) + " bytes");
        test::TempDir dir;
        Launch launch;
        launch.args = {"--headless", "--autoplay", "--seed",         "2",       "--refreshes",
                       "2500",       "--video",    dir.file(c.file), "--state", "2499:" + dir.file("last.json")};
        launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
        launch.fileSizeLimit = c.limit;
        const Ran r = run(launch);
        EXPECT_EQ(r.status, 0) << r.err;
        // One message, naming the file; the game went on to its last refresh.
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("retrace: " + dir.file(c.file) + ": write failed (File too large", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("the video capture stops here"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(dir.file("last.json")));
        EXPECT_LE(fs::file_size(dir.file(c.file)), std::uintmax_t(c.limit));
        EXPECT_TRUE(probesClean(dir.file(c.file)));
        EXPECT_GT(framesIn(dir.file(c.file)), 0);
    }
}

// A FIFO or a device is written as it is: a FIFO that no process reads ends
// the run at once instead of waiting, one that is read gets a whole file,
// and a device (a private /dev/null) takes the video and stays. A run that
// does not start removes only a video file that it made itself.
TEST(VideoCapture, FifosAndDevicesAreWrittenAsTheyAreAndOnlyAFileMadeHereIsRemoved) {
    SKIP_WITHOUT_VIDEO();
    test::TempDir dir;
    const std::string fifo = dir.file("fifo.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::vector<std::string> shortRun = {"--headless", "--autoplay", "--refreshes", "100"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = shortRun;
        args.insert(args.end(), more.begin(), more.end());
        return RunningBinary(withArgs(args)).wait(60);
    };
    const Ran unread = with({"--video", fifo});
    EXPECT_EQ(unread.status, 2);
    EXPECT_EQ(unread.err, "retrace: " + fifo + ": no process is reading this FIFO\n");

    // Read by a process of its own: the file it copies plays whole.
    std::string copied;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        copied.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    Ran read;
    for (int tries = 0; tries < 100; ++tries) {  // until the reader has the FIFO open
        read = with({"--video", fifo});
        if (read.status != 2) break;
        std::this_thread::sleep_for(20ms);
    }
    reader.join();
    EXPECT_EQ(read.status, 0) << read.err;
    test::writeFile(dir.file("copied.mp4"), copied);
    EXPECT_TRUE(probesClean(dir.file("copied.mp4")));
    EXPECT_EQ(framesIn(dir.file("copied.mp4")), 100);
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

    const std::string device = dir.file("null.mp4");
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // needs root
    if (haveDevice) {
        const Ran toDevice = with({"--video", device});
        EXPECT_EQ(toDevice.status, 0) << toDevice.err;
        EXPECT_EQ(fs::status(device).type(), fs::file_type::character);
    }

    // A capture that cannot open (to a FIFO that no process reads): one
    // opened before the video (the trace) leaves a video that was there as
    // it was; one opened after it (the register log, with the sound) has the
    // video removed only when this run made it; the FIFO and the device stay.
    const std::string unread2 = dir.file("unread.fifo");
    ASSERT_EQ(::mkfifo(unread2.c_str(), 0644), 0);
    for (const char* option : {"--trace", "--opl-log"}) {
        test::writeFile(dir.file("old.mp4"), "a video of an earlier run\n");
        std::vector<std::string> videos = {dir.file("new.mp4"), dir.file("old.mp4")};
        if (haveDevice) videos.push_back(device);
        for (const std::string& video : videos) {
            SCOPED_TRACE(std::string(option) + " " + video);
            const Ran failed = with({"--video", video, option, unread2});
            EXPECT_EQ(failed.status, 2);
            EXPECT_EQ(failed.err, "retrace: " + unread2 + ": no process is reading this FIFO\n");
        }
        EXPECT_FALSE(fs::exists(dir.file("new.mp4"))) << option;
        EXPECT_TRUE(fs::is_regular_file(dir.file("old.mp4"))) << option;
        if (std::string(option) == "--trace") {
            EXPECT_EQ(test::readFile(dir.file("old.mp4")), "a video of an earlier run\n");
        }
        EXPECT_EQ(fs::status(unread2).type(), fs::file_type::fifo);
        if (haveDevice) {
            EXPECT_EQ(fs::status(device).type(), fs::file_type::character) << option;
        }
    }
}

// --- the window, on a private X server ---

class VideoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!videoSupported()) GTEST_SKIP() << "built without video support";
        if (!haveFfmpegTools()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
        server_ = test::PrivateXServer::start();
        if (!server_) GTEST_SKIP() << "Xvfb is not installed";
        connection_ = std::make_unique<test::X11Connection>(server_->number());
        connection_->watchRootWindows();
    }
    // Starts retrace in a window in `dir`; true once its window is mapped.
    bool open(const test::TempDir& dir, std::vector<std::string> args) {
        Launch launch;
        launch.args = {"--scale", "1", "--no-focus-pause"};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        // The X11 libraries that SDL loads leave allocations LeakSanitizer cannot name.
        launch.environment = {"DISPLAY=" + server_->display(), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11",
                              "XDG_RUNTIME_DIR=" + dir.path().string(), "ASAN_OPTIONS=detect_leaks=0"};
        launch.folder = dir.path().string();
        child_ = std::make_unique<RunningBinary>(launch);
        return connection_->waitForMap(15'000ms).has_value();
    }
    void skipWithoutWindow() {
        const int status = child_->wait().status;
        const std::string err = child_->err();
        if (status == 1 && err.find("cannot open a window") != std::string::npos)
            GTEST_SKIP() << "no window can be opened on the private X server: " << err;
        FAIL() << "no window was shown (status " << status << "): " << err;
    }
    std::uint32_t window() {
        auto found = connection_->waitForTitle("retrace", 5'000ms);
        EXPECT_TRUE(found.has_value()) << "no window titled retrace";
        return found.value_or(0);
    }
    // The command that presses `key` in the window.
    std::string keyCommand(const std::string& key) {
        return "DISPLAY=" + server_->display() + " xdotool key --window " + std::to_string(window()) + " " + key;
    }
    // F9, then about `refreshes` refreshes (counted in the trace's lines), then
    // F9 again; the program says that it started and stopped the capture.
    void recordWithF9(const std::string& trace, std::uintmax_t refreshes) {
        const std::string press = keyCommand("F9");
        ASSERT_EQ(std::system(press.c_str()), 0);
        ASSERT_TRUE(said("retrace: recording a video to ")) << child_->err();
        const std::uintmax_t traced = fs::file_size(trace);
        const std::uintmax_t line = traced / std::max<std::size_t>(1, test::readLines(trace).size());
        ASSERT_TRUE(grew(*child_, trace, traced + refreshes * line)) << child_->err();
        ASSERT_EQ(std::system(press.c_str()), 0);
        ASSERT_TRUE(said("retrace: video capture stopped: ")) << child_->err();
    }
    // Waits for a line of the program's, on a loaded machine too.
    bool said(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline && child_->running()) {
            if (child_->err().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::unique_ptr<test::PrivateXServer> server_;
    std::unique_ptr<test::X11Connection> connection_;
    std::unique_ptr<RunningBinary> child_;
};

TEST_F(VideoWindow, ClosingTheWindowCompletesTheVideo) {
    test::TempDir dir;
    if (!open(dir, {"--autoplay", "--video", dir.file("w.mkv")})) return skipWithoutWindow();
    ASSERT_TRUE(grew(*child_, dir.file("w.mkv"), 20'000)) << child_->err();
    std::this_thread::sleep_for(1s);
    connection_->askToClose(window());
    EXPECT_EQ(child_->wait(30).status, 0);
    // Nothing said, but, on a machine too busy for the encoder, how many
    // pictures it had to leave out.
    const std::string err = child_->err();
    EXPECT_TRUE(err.empty() || (err.find("refreshes were left out, the encoder being behind") != std::string::npos &&
                                std::count(err.begin(), err.end(), '\n') == 1))
        << err;
    EXPECT_TRUE(probesClean(dir.file("w.mkv")));
    EXPECT_GT(framesIn(dir.file("w.mkv")), 70);
}

TEST_F(VideoWindow, F9StartsAndStopsACaptureInTheCaptureFolder) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    test::TempDir dir;
    if (!open(dir, {"--trace", dir.file("t.jsonl"), "--capture-dir", dir.path().string(), "--set", "osd=no"}))
        return skipWithoutWindow();
    // Running, in the window it keeps (the first may be made again for the renderer).
    ASSERT_TRUE(grew(*child_, dir.file("t.jsonl"), 50'000)) << child_->err();
    // About two seconds of play, counted in refreshes of the trace.
    recordWithF9(dir.file("t.jsonl"), 140);
    if (HasFatalFailure()) return;
    connection_->askToClose(window());
    EXPECT_EQ(child_->wait(30).status, 0);
    std::string err = child_->err();
    // A loaded machine may leave the encoder behind: the refreshes it left
    // out are said in one line of their own, which is no fault here.
    const std::size_t behind = err.find(" refreshes were left out, the encoder being behind");
    if (behind != std::string::npos) {
        const std::size_t from = err.rfind('\n', behind) + 1, to = err.find('\n', behind);
        err.erase(from, to == std::string::npos ? std::string::npos : to + 1 - from);
    }

    std::vector<fs::path> videos;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".mp4") videos.push_back(entry.path());
    EXPECT_EQ(test::readFile(dir.file("t.jsonl")).find("\"lives\":3"), std::string::npos) << "F9 started a game";
    ASSERT_EQ(videos.size(), 1u) << err;
    const std::string name = videos[0].filename().string();
    // retrace-YYYYMMDD-HHMMSS.mp4
    EXPECT_EQ(name.rfind("retrace-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("retrace-20260101-000000.mp4").size()) << name;
    const std::string where = fs::canonical(videos[0]).string();
    EXPECT_EQ(err, "retrace: recording a video to " + where + " (F9 stops it)\nretrace: video capture stopped: " +
                       where + "\nretrace: video saved to " + where + err.substr(err.rfind(" (")))
        << err;
    EXPECT_TRUE(probesClean(videos[0].string()));
    // About two seconds of the game (more when the machine is slow to take
    // the keys, less when the first F9 reached the window late).
    EXPECT_GE(framesIn(videos[0].string()), 100);
    EXPECT_LE(framesIn(videos[0].string()), 700);
}

// Without a sound device the chip sleeps (nobody listens) until F9 starts
// a capture, and then wakes: the capture has the game's sound.
TEST_F(VideoWindow, WithoutSoundTheChipWakesForAnF9Capture) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    test::TempDir dir;
    if (!open(dir, {"--no-sound", "--autoplay", "--seed", "5", "--trace", dir.file("t.jsonl"), "--capture-dir",
                    dir.path().string(), "--set", "osd=no"}))
        return skipWithoutWindow();
    ASSERT_TRUE(grew(*child_, dir.file("t.jsonl"), 50'000)) << child_->err();
    recordWithF9(dir.file("t.jsonl"), 210);  // three seconds
    if (HasFatalFailure()) return;
    connection_->askToClose(window());
    EXPECT_EQ(child_->wait(30).status, 0);
    std::vector<fs::path> videos;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".mp4") videos.push_back(entry.path());
    ASSERT_EQ(videos.size(), 1u) << child_->err();
    const test::WavData sound = decodeSound(videos[0].string(), dir);
    ASSERT_FALSE(sound.samples.empty());
    // The march's notes and the shots sound all through a game: nearly half
    // of the 10 ms windows are heard (as with the chip running throughout);
    // a chip that did not wake leaves none.
    const std::vector<double> heard = loudness(sound.samples, 48000);
    const auto loud = std::count_if(heard.begin(), heard.end(), [](double l) { return l > 300; });
    EXPECT_GT(double(loud), 0.3 * double(heard.size())) << loud << " of " << heard.size() << " windows heard";
}

}  // namespace
}  // namespace retrace
