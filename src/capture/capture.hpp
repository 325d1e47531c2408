// SPDX-License-Identifier: GPL-2.0-or-later
// What every capture of a run is to the run: the trace, the recording, the
// screenshots and state dumps, the sound's files and the videos.
//
// Its life has four steps:
// - open: making one opens its file (a snapshot checks its path) before
//   the run starts, so that an unusable path stops the program before
//   anything happens (a Refusal, "PATH: reason"); a capture that cannot
//   open leaves nothing behind;
// - each refresh: onRefresh(N) at the beginning of refresh N, in the order
//   the run lists its captures (the videos after the screenshots, so that a
//   video's frame N is the screenshot of refresh N);
// - finish: on every way out of a run that started, the file is completed
//   (and what went wrong is said once); safe to call more than once;
// - discard: the run did not start after all: what the capture made goes,
//   and a file that was there stays as it was (as far as it was not
//   written to), silently.
// A failure while the run goes stops that capture alone, with one message;
// the game goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace retrace {

class Capture {
public:
    virtual ~Capture() = default;
    virtual void onRefresh(std::int64_t refresh) = 0;
    virtual void finish() = 0;
    virtual void discard() = 0;
};

// Captures in their order: refreshed, finished and discarded in it, and
// destroyed in it too (a capture may feed those after it: the sound feeds
// the videos their samples). When one of them cannot open, those opened
// before it are discarded.
class CaptureList final : public Capture {
public:
    CaptureList() = default;
    CaptureList(const CaptureList&) = delete;
    CaptureList& operator=(const CaptureList&) = delete;
    ~CaptureList() override {
        for (auto& capture : captures_) capture.reset();
    }

    // Opens a capture (makes a C of `args`) at the end of the list. When
    // it cannot, every capture in the list is discarded and the refusal
    // goes on.
    template <class C, class... Args>
    C& open(Args&&... args) {
        try {
            captures_.reserve(captures_.size() + 1);
            return add(std::make_unique<C>(std::forward<Args>(args)...));
        } catch (...) {
            discard();
            throw;
        }
    }
    // Puts a capture that is open at the end of the list.
    template <class C>
    C& add(std::unique_ptr<C> capture) {
        C& added = *capture;
        captures_.push_back(std::move(capture));
        return added;
    }
    bool empty() const { return captures_.empty(); }

    void onRefresh(std::int64_t refresh) override {
        for (auto& capture : captures_) capture->onRefresh(refresh);
    }
    void finish() override {
        for (auto& capture : captures_) capture->finish();
    }
    void discard() override {
        for (auto& capture : captures_) capture->discard();
    }

private:
    std::vector<std::unique_ptr<Capture>> captures_;
};

}  // namespace retrace
