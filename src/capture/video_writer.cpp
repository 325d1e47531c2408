// SPDX-License-Identifier: GPL-2.0-or-later
// The video writer through FFmpeg's libraries: libavcodec's encoders
// (libx264, libvpx-vp9, FFV1; AAC, FLAC, libopus), libavformat's muxers,
// libswresample for the sound's rate. Compiled only when they are found.
#include "capture/video_writer.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/output_file.hpp"
#include "capture/video_picture.hpp"
#include "failure/failure.hpp"
#include "machine/time.hpp"

namespace retrace {

bool videoSupported() { return true; }

namespace {

constexpr int AUDIO_RATE = 48'000;
// A keyframe (and so a new MP4 fragment) at least every two seconds: what
// a full disk or a killed process can cost, and the seeking granularity.
constexpr int KEYFRAME_INTERVAL = 140;
constexpr int IO_BUFFER_BYTES = 1 << 16;
// x264 runs a frame per thread; past a dozen more threads add only delay.
constexpr unsigned MAX_ENCODER_THREADS = 12;
// How much lower the encoders run than the game in the window (nice levels).
constexpr int ENCODER_NICENESS = 5;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// One refresh's picture on its way to the picture worker.
struct PictureJob {
    bool end = false;  // the last one: complete the file
    std::int64_t frame = 0;
    std::array<std::uint8_t, SCREEN_BYTES> screen{};
    Palette palette{};
    std::uint8_t pixelMask = 0xFF;
};

// The chip's samples on their way to the sound worker.
struct SoundJob {
    bool end = false;
    std::vector<std::int16_t> samples;
};

// SIGINT and SIGTERM end a run through the machine's thread; the threads
// started while this lives (the worker, the encoders' own) never take them,
// so no system call of theirs is cut short.
class EndSignalsBlocked {
public:
    EndSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~EndSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    EndSignalsBlocked(const EndSignalsBlocked&) = delete;
    EndSignalsBlocked& operator=(const EndSignalsBlocked&) = delete;

private:
    sigset_t old_;
};

class FfmpegVideoWriter final : public VideoWriter {
public:
    FfmpegVideoWriter(OutputFile file, const VideoFormat& format, bool realTime);
    ~FfmpegVideoWriter() override;
    FfmpegVideoWriter(const FfmpegVideoWriter&) = delete;
    FfmpegVideoWriter& operator=(const FfmpegVideoWriter&) = delete;

    void addFrame(std::int64_t refresh, const Machine& machine) override;
    void addSamples(std::int64_t first, const std::int16_t* samples, std::size_t count) override;
    void stop() override;
    bool done() const override { return done_; }
    void finish() override;
    void discard() override;
    std::optional<std::string> takeMessage() override;
    bool good() const override { return !failed_; }
    const std::string& path() const override { return path_; }
    std::int64_t framesQueued() const override { return queued_; }
    std::int64_t framesLeftOut() const override { return leftOut_; }

private:
    // --- set-up, on the machine's thread ---
    void setUp();
    void setUpVideo();
    void setUpAudio();
    void release();
    [[noreturn]] void setUpFailed(const std::string& reason);

    // --- the machine's thread ---
    void append(std::int64_t first, const std::int16_t* samples, std::size_t count);
    void pushPicture(std::unique_ptr<PictureJob> job);
    void pushSound(bool end);

    // --- the workers: pictures (and the end of the file), sound ---
    void drawAndEncode(const std::stop_token& stop);
    void encodeSound(const std::stop_token& stop);
    void resample(const std::int16_t* samples, int count);
    void sendSound(bool last);
    void endSound();
    void send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, AVPacket* packet);
    void completeFile();
    void fail(const std::string& reason);
    void writeFailed(int code);

    // --- the file, for libavformat ---
    static int writeOut(void* opaque, std::uint8_t* data, int size);
    static std::int64_t seekOut(void* opaque, std::int64_t offset, int whence);

    std::string path_;
    VideoFormat format_;
    bool realTime_;

    // The file and the muxer: the two workers take turns (muxMutex_). The
    // file is whole up to its last whole fragment or cluster (file_.whole()).
    std::mutex muxMutex_;
    OutputFile file_;
    int writeError_ = 0;  // errno of the write that failed
    AVFormatContext* mux_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;

    // The picture worker's.
    AVCodecContext* video_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* videoPacket_ = nullptr;
    std::unique_ptr<VideoPicture> drawer_;
    bool pictureKept_ = false;

    // The sound worker's.
    AVCodecContext* audio_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* audioPacket_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    std::vector<std::uint8_t> resampled_;
    int audioFrameSize_ = 1024;
    std::int64_t audioPts_ = 0;
    int soundToSkip_ = 0;  // resampled samples at the beginning left out

    // The machine's thread's.
    bool started_ = false, stopped_ = false;
    std::int64_t firstRefresh_ = 0, lastRefresh_ = -1;
    std::int64_t nextSample_ = 0;      // the chip's sample the sound needs next
    std::vector<std::int16_t> early_;  // samples before the first frame
    std::int64_t earlyFirst_ = 0;
    std::vector<std::int16_t> soundFilling_;
    std::int64_t queued_ = 0, leftOut_ = 0;

    // The queues, shared (mutex_). The first failure is set under it too,
    // so that a wait for room in the queue sees it.
    std::mutex mutex_;
    std::condition_variable_any pictureReady_, room_, soundReady_;
    std::deque<std::unique_ptr<PictureJob>> pictures_;
    std::vector<std::unique_ptr<PictureJob>> spare_;
    std::deque<SoundJob> sounds_;
    std::deque<std::string> messages_;
    std::atomic<bool> failed_{false}, done_{false};
    // The workers, asked to stop and joined on every way out (a std::jthread
    // joins when it goes), so that none is left running, nor joinable, when
    // the second cannot start.
    std::jthread pictureWorker_, soundWorker_;
};

// The file is opened as every output is (OutputFile): a file is made, or a
// regular one emptied once the muxer writes to it; a FIFO or a device
// (/dev/null) is written as it is and never made, cut or removed, and a FIFO
// that no process reads fails at once instead of waiting for a reader.
FfmpegVideoWriter::FfmpegVideoWriter(OutputFile file, const VideoFormat& format, bool realTime)
    : path_(file.path()), format_(format), realTime_(realTime), file_(std::move(file)) {
    if (!file_.isOpen()) throw Refusal(path_ + ": " + file_.problem());
    try {
        EndSignalsBlocked blocked;
        setUp();
        soundWorker_ = std::jthread([this](const std::stop_token& stop) { encodeSound(stop); });
        pictureWorker_ = std::jthread([this](const std::stop_token& stop) { drawAndEncode(stop); });
    } catch (const std::system_error& e) {
        release();
        file_.remove();
        throw Refusal(path_ + ": cannot start the encoder's threads (" + e.code().message() + ")");
    } catch (...) {
        release();
        file_.remove();
        throw;
    }
}

void FfmpegVideoWriter::discard() {
    finish();
    file_.remove();
}

FfmpegVideoWriter::~FfmpegVideoWriter() {
    finish();
    release();
}

void FfmpegVideoWriter::setUpFailed(const std::string& reason) { throw Refusal(path_ + ": " + reason); }

void FfmpegVideoWriter::setUp() {
    const char* muxer = format_.container == VideoContainer::Mp4   ? "mp4"
                        : format_.container == VideoContainer::Mkv ? "matroska"
                                                                   : "webm";
    int ret = avformat_alloc_output_context2(&mux_, nullptr, muxer, path_.c_str());
    if (ret < 0 || !mux_) setUpFailed(std::string("no ") + muxer + " muxer in this FFmpeg");
    setUpVideo();
    setUpAudio();

    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    if (!buffer) setUpFailed("out of memory");
    io_ = avio_alloc_context(buffer, IO_BUFFER_BYTES, 1, this, nullptr, &writeOut, &seekOut);
    if (!io_) {
        av_free(buffer);
        setUpFailed("out of memory");
    }
    // A pipe or a terminal takes the file front to back: the muxer must not seek.
    if (!file_.seekable()) io_->seekable = 0;
    mux_->pb = io_;
    mux_->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVDictionary* options = nullptr;
    if (format_.container == VideoContainer::Mp4) {
        // Fragments, each starting at a keyframe: the file plays up to its
        // last whole fragment whatever happens to the process or the disk.
        // The index (moov) goes out with the first fragment, when the
        // encoders' delays are known, so that the sound's priming is cut
        // by an edit list and the sound starts with the picture.
        av_dict_set(&options, "movflags", "+frag_keyframe+delay_moov+default_base_moof", 0);
    }
    ret = avformat_write_header(mux_, &options);
    av_dict_free(&options);
    if (ret < 0)
        setUpFailed(writeError_ ? systemReason(writeError_) : "cannot write the header (" + avError(ret) + ")");
    avio_flush(io_);
    if (writeError_) setUpFailed(systemReason(writeError_));
    file_.markWhole(file_.length());

    videoPacket_ = av_packet_alloc();
    audioPacket_ = av_packet_alloc();
    if (!videoPacket_ || !audioPacket_) setUpFailed("out of memory");
}

void FfmpegVideoWriter::setUpVideo() {
    const char* name = format_.codec == VideoCodec::H264  ? "libx264"
                       : format_.codec == VideoCodec::Vp9 ? "libvpx-vp9"
                                                          : "ffv1";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) setUpFailed(std::string("this FFmpeg has no ") + name + " encoder");
    video_ = avcodec_alloc_context3(codec);
    if (!video_) setUpFailed("out of memory");

    const bool rgb = format_.codec == VideoCodec::Ffv1;
    drawer_ =
        std::make_unique<VideoPicture>(rgb ? VideoPicture::Layout::Bgr0 : VideoPicture::Layout::Yuv420, format_.scale);
    video_->width = drawer_->width();
    video_->height = drawer_->height();
    video_->pix_fmt = rgb ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
    // One tick of the time base is one refresh: 359 200 / 25 175 000 s.
    av_reduce(&video_->time_base.num, &video_->time_base.den, DOTS_PER_REFRESH, DOTS_PER_SECOND, INT_MAX);
    video_->framerate = av_inv_q(video_->time_base);
    // The screen itself is shown 4:3, each pixel 1.2 times as tall as wide.
    video_->sample_aspect_ratio = format_.scale == 0 ? AVRational{5, 6} : AVRational{1, 1};
    // sRGB colours: BT.709 primaries, the sRGB transfer; H.264 and VP9 carry
    // them as limited-range BT.709 Y'CbCr, FFV1 as the RGB itself.
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_IEC61966_2_1;
    video_->colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
    video_->color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (!rgb) video_->chroma_sample_location = AVCHROMA_LOC_CENTER;
    video_->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, MAX_ENCODER_THREADS));
    if (mux_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* options = nullptr;
    switch (format_.codec) {
    case VideoCodec::H264:
        video_->gop_size = KEYFRAME_INTERVAL;
        // superfast: measured here, veryfast takes a third more CPU (and time)
        // for a file a fifth smaller (bench/video_speed.sh).
        av_dict_set(&options, "preset", "superfast", 0);
        av_dict_set(&options, "crf", "20", 0);
        // Every macroblock weighed before it is skipped: the quick skip
        // leaves flat areas a few levels off where something moved.
        av_dict_set(&options, "x264-params", "fast-pskip=0", 0);
        break;
    case VideoCodec::Vp9:
        video_->gop_size = KEYFRAME_INTERVAL;
        video_->bit_rate = 0;  // constant quality
        av_dict_set(&options, "crf", "32", 0);
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tile-columns", "2", 0);
        break;
    case VideoCodec::Ffv1:
        video_->gop_size = 1;  // every frame whole
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slices", "16", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        av_dict_set(&options, "coder", "rice", 0);
        break;
    }
    int ret = avcodec_open2(video_, codec, &options);
    av_dict_free(&options);
    if (ret < 0) setUpFailed(std::string("cannot start the ") + name + " encoder (" + avError(ret) + ")");

    videoStream_ = avformat_new_stream(mux_, nullptr);
    if (!videoStream_) setUpFailed("out of memory");
    avcodec_parameters_from_context(videoStream_->codecpar, video_);
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;
    videoStream_->r_frame_rate = video_->framerate;
    videoStream_->sample_aspect_ratio = video_->sample_aspect_ratio;

    picture_ = av_frame_alloc();
    if (!picture_) setUpFailed("out of memory");
    picture_->format = video_->pix_fmt;
    picture_->width = video_->width;
    picture_->height = video_->height;
    picture_->sample_aspect_ratio = video_->sample_aspect_ratio;
    picture_->color_primaries = video_->color_primaries;
    picture_->color_trc = video_->color_trc;
    picture_->colorspace = video_->colorspace;
    picture_->color_range = video_->color_range;
    picture_->chroma_location = video_->chroma_sample_location;
    if (av_frame_get_buffer(picture_, 0) < 0) setUpFailed("out of memory");
}

void FfmpegVideoWriter::setUpAudio() {
    const char* name = format_.audio == AudioCodec::Aac    ? "aac"
                       : format_.audio == AudioCodec::Flac ? "flac"
                                                           : "libopus";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) setUpFailed(std::string("this FFmpeg has no ") + name + " encoder");
    audio_ = avcodec_alloc_context3(codec);
    if (!audio_) setUpFailed("out of memory");
    audio_->sample_rate = AUDIO_RATE;
    av_channel_layout_default(&audio_->ch_layout, 1);
    audio_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    audio_->time_base = {1, AUDIO_RATE};
    if (format_.audio == AudioCodec::Aac) audio_->bit_rate = 96'000;
    if (format_.audio == AudioCodec::Opus) audio_->bit_rate = 96'000;
    if (mux_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(audio_, codec, nullptr);
    if (ret < 0) setUpFailed(std::string("cannot start the ") + name + " encoder (" + avError(ret) + ")");
    if (audio_->frame_size > 0) audioFrameSize_ = audio_->frame_size;
    // Matroska's block times count the encoder's delay in (a player takes
    // CodecDelay off them), so the sound's first sample is stamped that late
    // to play with the first frame. MP4 cuts the delay with an edit list.
    if (format_.container != VideoContainer::Mp4) audioPts_ = audio_->initial_padding;
    // Opus's delay (its pre-skip, 6.5 ms) would put the first block before
    // 0, and a converter that moves the file to start at 0 moves the picture
    // with it, onto the halves of its frames. So the sound begins that much
    // later, rounded up to Matroska's milliseconds, with the chip's sound of
    // that moment left out: still in step, and nothing before the picture.
    if (format_.container != VideoContainer::Mp4 && audio_->initial_padding > 0) {
        constexpr int PER_MS = AUDIO_RATE / 1000;
        soundToSkip_ = (audio_->initial_padding + PER_MS - 1) / PER_MS * PER_MS;
        audioPts_ += soundToSkip_;
    }

    audioStream_ = avformat_new_stream(mux_, nullptr);
    if (!audioStream_) setUpFailed("out of memory");
    avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    audioStream_->time_base = audio_->time_base;

    sound_ = av_frame_alloc();
    if (!sound_) setUpFailed("out of memory");
    sound_->format = audio_->sample_fmt;
    sound_->nb_samples = audioFrameSize_;
    sound_->sample_rate = AUDIO_RATE;
    av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout);
    if (av_frame_get_buffer(sound_, 0) < 0) setUpFailed("out of memory");

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    ret = swr_alloc_set_opts2(&resampler_, &audio_->ch_layout, audio_->sample_fmt, AUDIO_RATE, &mono, AV_SAMPLE_FMT_S16,
                              int(OPL_SAMPLE_RATE), 0, nullptr);
    if (ret < 0 || swr_init(resampler_) < 0) setUpFailed("cannot start the resampler");
    fifo_ = av_audio_fifo_alloc(audio_->sample_fmt, 1, audioFrameSize_ * 4);
    if (!fifo_) setUpFailed("out of memory");
}

void FfmpegVideoWriter::release() {
    // A worker still there (the other could not start) stops before what it works with goes.
    for (std::jthread* worker : {&pictureWorker_, &soundWorker_}) {
        worker->request_stop();
        if (worker->joinable()) worker->join();
    }
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&videoPacket_);
    av_packet_free(&audioPacket_);
    swr_free(&resampler_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    if (mux_) {
        mux_->pb = nullptr;
        avformat_free_context(mux_);
        mux_ = nullptr;
    }
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

// --- the machine's thread ---

// Adds the chip's samples from index `first` on to the sound, so that the
// sound stays one unbroken run of samples from the first refresh's
// beginning (a gap is filled with silence, an overlap dropped).
void FfmpegVideoWriter::append(std::int64_t first, const std::int16_t* samples, std::size_t count) {
    auto& out = soundFilling_;
    if (first > nextSample_) out.insert(out.end(), std::size_t(first - nextSample_), 0);
    const std::size_t skip =
        first < nextSample_ ? std::size_t(std::min<std::int64_t>(nextSample_ - first, std::int64_t(count))) : 0;
    out.insert(out.end(), samples + skip, samples + count);
    nextSample_ = std::max(nextSample_, first + std::int64_t(count));
}

void FfmpegVideoWriter::addSamples(std::int64_t first, const std::int16_t* samples, std::size_t count) {
    if (stopped_ || failed_ || count == 0) return;
    if (!started_) {
        // Before the first frame: kept until it tells where the sound begins.
        if (early_.empty() || first != earlyFirst_ + std::int64_t(early_.size())) {
            early_.clear();
            earlyFirst_ = first;
        }
        early_.insert(early_.end(), samples, samples + count);
        return;
    }
    append(first, samples, count);
}

void FfmpegVideoWriter::addFrame(std::int64_t refresh, const Machine& machine) {
    if (stopped_ || failed_) return;
    if (!started_) {
        started_ = true;
        firstRefresh_ = refresh;
        nextSample_ = oplSamplesAt(refresh * DOTS_PER_REFRESH);
        if (!early_.empty()) append(earlyFirst_, early_.data(), early_.size());
        early_.clear();
    }
    lastRefresh_ = refresh;
    ++queued_;
    // The sound up to this refresh's beginning goes first.
    if (!soundFilling_.empty()) pushSound(false);
    std::unique_ptr<PictureJob> job;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            job = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (!job) job = std::make_unique<PictureJob>();
    job->frame = refresh - firstRefresh_;
    std::memcpy(job->screen.data(), machine.screen(), SCREEN_BYTES);
    job->palette = machine.palette();
    job->pixelMask = machine.pixelMask();
    pushPicture(std::move(job));
}

void FfmpegVideoWriter::pushPicture(std::unique_ptr<PictureJob> job) {
    std::unique_lock lock(mutex_);
    if (!job->end && int(pictures_.size()) >= VIDEO_QUEUE_FRAMES) {
        if (realTime_) {
            // The window never waits: this refresh's picture is left out,
            // and the frame before it shows a refresh longer.
            ++leftOut_;
            spare_.push_back(std::move(job));
            return;
        }
        room_.wait(lock, [this] { return int(pictures_.size()) < VIDEO_QUEUE_FRAMES || failed_; });
    }
    pictures_.push_back(std::move(job));
    pictureReady_.notify_one();
}

void FfmpegVideoWriter::pushSound(bool end) {
    std::lock_guard lock(mutex_);
    sounds_.push_back({end, std::move(soundFilling_)});
    soundFilling_.clear();
    soundReady_.notify_one();
}

void FfmpegVideoWriter::stop() {
    if (stopped_) return;
    stopped_ = true;
    if (!pictureWorker_.joinable()) return;
    if (started_) {
        // The sound runs to the end of the last frame.
        const std::int64_t end = oplSamplesAt((lastRefresh_ + 1) * DOTS_PER_REFRESH);
        if (end > nextSample_) soundFilling_.insert(soundFilling_.end(), std::size_t(end - nextSample_), 0);
        nextSample_ = end;
    }
    pushSound(true);
    auto job = std::make_unique<PictureJob>();
    job->end = true;
    pushPicture(std::move(job));
}

void FfmpegVideoWriter::finish() {
    stop();
    if (pictureWorker_.joinable()) pictureWorker_.join();
}

std::optional<std::string> FfmpegVideoWriter::takeMessage() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return std::nullopt;
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

// --- the picture worker ---

void FfmpegVideoWriter::drawAndEncode(const std::stop_token& stop) {
    for (;;) {
        std::unique_ptr<PictureJob> job;
        {
            std::unique_lock lock(mutex_);
            // Stopped: the writer could not be made, and nothing is written.
            if (!pictureReady_.wait(lock, stop, [this] { return !pictures_.empty(); })) return;
            job = std::move(pictures_.front());
            pictures_.pop_front();
            room_.notify_one();
        }
        if (job->end) break;
        if (!failed_) {
            if (av_frame_make_writable(picture_) < 0) {
                fail("out of memory");
            } else {
                // The frame's planes keep the last picture (copied, if the
                // encoder still held them), so only the rows that changed
                // are drawn.
                drawer_->draw(job->screen.data(), job->palette, job->pixelMask, picture_->data, picture_->linesize,
                              pictureKept_);
                pictureKept_ = true;
                picture_->pts = job->frame;
                send(video_, videoStream_, picture_, videoPacket_);
            }
        }
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(job));
    }
    if (!failed_) send(video_, videoStream_, nullptr, videoPacket_);
    soundWorker_.join();
    if (!failed_) completeFile();
    std::lock_guard lock(muxMutex_);
    if (!file_.close() && !failed_) fail(systemReason(file_.error()));
    done_ = true;
}

// Sends a frame (nothing: the end) to an encoder and writes what comes out.
void FfmpegVideoWriter::send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, AVPacket* packet) {
    int ret = avcodec_send_frame(codec, frame);
    if (ret < 0) return fail("cannot encode (" + avError(ret) + ")");
    for (;;) {
        ret = avcodec_receive_packet(codec, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        if (ret < 0) return fail("cannot encode (" + avError(ret) + ")");
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        std::lock_guard lock(muxMutex_);
        if (failed_) {
            av_packet_unref(packet);
            return;
        }
        ret = av_interleaved_write_frame(mux_, packet);
        if (ret < 0 || writeError_) return writeFailed(ret);
        // Each packet the muxer writes out ends with its buffer handed to
        // the file: what is there is whole fragments (clusters).
        file_.markWhole(file_.length());
    }
}

void FfmpegVideoWriter::completeFile() {
    std::lock_guard lock(muxMutex_);
    // The last packets and the last fragment (cluster) first, on their own,
    // so that a disk too full for the index still keeps them.
    int ret = av_interleaved_write_frame(mux_, nullptr);
    if (ret >= 0 && !writeError_) ret = av_write_frame(mux_, nullptr);
    if (ret >= 0 && !writeError_) avio_flush(io_);
    if (ret < 0 || writeError_) return writeFailed(ret);
    file_.markWhole(file_.length());
    ret = av_write_trailer(mux_);
    if (ret >= 0 && !writeError_) avio_flush(io_);
    if (ret < 0 || writeError_) return writeFailed(ret);
    file_.markWhole(file_.length());
}

// --- the sound worker ---

void FfmpegVideoWriter::encodeSound(const std::stop_token& stop) {
    for (;;) {
        SoundJob job;
        {
            std::unique_lock lock(mutex_);
            if (!soundReady_.wait(lock, stop, [this] { return !sounds_.empty(); })) return;
            job = std::move(sounds_.front());
            sounds_.pop_front();
        }
        if (!failed_ && !job.samples.empty()) resample(job.samples.data(), int(job.samples.size()));
        if (job.end) break;
    }
    if (!failed_) endSound();
}

void FfmpegVideoWriter::resample(const std::int16_t* samples, int count) {
    const int room = swr_get_out_samples(resampler_, count);
    if (room <= 0) return;
    const int bytes = av_get_bytes_per_sample(audio_->sample_fmt);
    resampled_.resize(std::size_t(room) * std::size_t(bytes));
    std::uint8_t* out[1] = {resampled_.data()};
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(samples)};
    const int got = swr_convert(resampler_, out, room, samples ? in : nullptr, samples ? count : 0);
    if (got < 0) return fail("cannot resample the sound (" + avError(got) + ")");
    if (got > 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out), got) < got) return fail("out of memory");
    if (soundToSkip_ > 0) {
        const int skipped = std::min(soundToSkip_, av_audio_fifo_size(fifo_));
        av_audio_fifo_drain(fifo_, skipped);
        soundToSkip_ -= skipped;
    }
    sendSound(false);
}

// Sends the resampled sound to its encoder in frames of the encoder's size
// (the last one shorter, or filled with silence for an encoder that needs
// whole frames).
void FfmpegVideoWriter::sendSound(bool last) {
    while (!failed_ && (av_audio_fifo_size(fifo_) >= audioFrameSize_ || (last && av_audio_fifo_size(fifo_) > 0))) {
        sound_->nb_samples = audioFrameSize_;
        if (av_frame_make_writable(sound_) < 0) return fail("out of memory");
        const int n = std::min(audioFrameSize_, av_audio_fifo_size(fifo_));
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(sound_->data), n);
        sound_->nb_samples = n;
        if (n < audioFrameSize_ && !(audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
            av_samples_set_silence(sound_->data, n, audioFrameSize_ - n, 1, audio_->sample_fmt);
            sound_->nb_samples = audioFrameSize_;
        }
        sound_->pts = audioPts_;
        audioPts_ += sound_->nb_samples;
        send(audio_, audioStream_, sound_, audioPacket_);
    }
}

// The end of the sound: the resampler's last samples, then the encoder's.
// AAC codes whole frames of 1024 samples and a fragmented MP4 keeps the
// last one whole, so there the sound is made a whole number of frames
// long: the nearest to the picture's length (within half a frame, 10.7 ms),
// by a little silence or by leaving out the last few milliseconds. (FLAC's
// last frame is as long as it is; Matroska cuts Opus's last one to length.)
void FfmpegVideoWriter::endSound() {
    resample(nullptr, 0);
    if (failed_) return;
    // What is left is less than a frame.
    const int left = av_audio_fifo_size(fifo_);
    if (format_.audio == AudioCodec::Aac && left > 0) {
        if (left * 2 >= audioFrameSize_) {
            const int pad = audioFrameSize_ - left;
            std::vector<std::uint8_t> silence(std::size_t(pad) *
                                              std::size_t(av_get_bytes_per_sample(audio_->sample_fmt)));
            std::uint8_t* planes[1] = {silence.data()};
            av_samples_set_silence(planes, 0, pad, 1, audio_->sample_fmt);
            av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), pad);
        } else {
            av_audio_fifo_drain(fifo_, left);
        }
    }
    sendSound(true);
    if (!failed_) send(audio_, audioStream_, nullptr, audioPacket_);
}

// The first failure only, from whichever thread meets it: set under the
// queues' lock, so that the machine's thread, waiting there for room in the
// queue, cannot miss it.
void FfmpegVideoWriter::fail(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (failed_) return;
        failed_ = true;
        messages_.push_back(path_ + ": " + reason + "; the video capture stops here");
    }
    room_.notify_all();
}

// A write failed (a full disk): the file is cut back to its last whole
// fragment, which plays, and nothing more is written. Called with the
// muxer's lock held.
void FfmpegVideoWriter::writeFailed(int code) {
    std::string reason = writeError_ ? systemReason(writeError_) : avError(code);
    if (file_.cutBack()) {
        char length[32];
        std::snprintf(length, sizeof length, "%.1f", double(file_.whole()) / 1e6);
        reason += "; the file keeps its first " + std::string(length) + " MB, which play";
    }
    fail("write failed (" + reason + ")");
}

// The muxer's writes and seeks, always with the muxer's lock held (or
// before the workers start).
int FfmpegVideoWriter::writeOut(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<FfmpegVideoWriter*>(opaque);
    if (self->writeError_) return AVERROR(self->writeError_);
    if (!self->file_.write(std::string_view(reinterpret_cast<const char*>(data), std::size_t(size)))) {
        self->writeError_ = self->file_.error();
        return AVERROR(self->writeError_);
    }
    return size;
}

std::int64_t FfmpegVideoWriter::seekOut(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FfmpegVideoWriter*>(opaque);
    if (whence & AVSEEK_SIZE) return self->file_.length();
    const std::int64_t at = self->file_.seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(self->file_.error()) : at;
}

}  // namespace

std::unique_ptr<VideoWriter> openVideoWriter(const std::string& path, const VideoFormat& format, bool realTime) {
    return openVideoWriter(OutputFile(path), format, realTime);
}

std::unique_ptr<VideoWriter> openVideoWriter(OutputFile file, const VideoFormat& format, bool realTime) {
    // The libraries' own log lines stay off the terminal: what goes wrong
    // is said once, by the writer, naming the file.
    av_log_set_level(AV_LOG_QUIET);
    if (!realTime) return std::make_unique<FfmpegVideoWriter>(std::move(file), format, realTime);
    const std::string path = file.path();
    // Beside the window the encoders give way to the game: they are set up
    // on a thread of lower priority, whose threads (the workers, the
    // encoders' own) inherit it.
    std::unique_ptr<VideoWriter> writer;
    std::exception_ptr failure;
    try {
        std::jthread opener([&] {
            errno = 0;
            const int nice = getpriority(PRIO_PROCESS, 0);
            if (errno == 0) setpriority(PRIO_PROCESS, 0, std::min(nice + ENCODER_NICENESS, 19));
            try {
                writer = std::make_unique<FfmpegVideoWriter>(std::move(file), format, realTime);
            } catch (...) {
                failure = std::current_exception();
            }
        });
    } catch (const std::system_error& e) {
        file.remove();  // the thread never took it
        throw Refusal(path + ": cannot start the encoder's threads (" + e.code().message() + ")");
    }
    if (failure) std::rethrow_exception(failure);
    return writer;
}

}  // namespace retrace
