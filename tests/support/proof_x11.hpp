// SPDX-License-Identifier: GPL-2.0-or-later
// A private X server (Xvfb) for the window tests and benchmarks, and the few
// X11 requests they need spoken over its socket: to be told when a window
// is mapped, and to ask a window to close as a window manager would
// (WM_DELETE_WINDOW). No X library is needed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace retrace::test {

// An Xvfb on a display number it picks itself; ended with the object.
class PrivateXServer {
public:
    // Nothing when Xvfb cannot be started (not installed).
    static std::unique_ptr<PrivateXServer> start(const std::string& screen = "1024x768x24");
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    ~PrivateXServer();
    const std::string& display() const { return display_; }  // ":N"
    int number() const { return number_; }
    // Kills the server at once (SIGKILL), as a crash would, and waits for it.
    void kill();

private:
    PrivateXServer() = default;
    pid_t pid_ = -1;
    int number_ = -1;
    std::string display_;
};

// One connection to the server.
class X11Connection {
public:
    // Connects to display `number`; throws std::runtime_error when it cannot.
    explicit X11Connection(int number);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    std::uint32_t root() const { return root_; }
    // From now on, be told of the windows mapped on the root window.
    void watchRootWindows();
    // The next top-level window mapped, waiting at most `timeout`.
    std::optional<std::uint32_t> waitForMap(std::chrono::milliseconds timeout);
    // A top-level window whose title (WM_NAME) begins with `title`, waiting at most `timeout`.
    std::optional<std::uint32_t> waitForTitle(const std::string& title, std::chrono::milliseconds timeout);
    // What a window manager sends when the user closes the window.
    void askToClose(std::uint32_t window);
    // The next override-redirect window mapped on the root window (a menu,
    // a tooltip), waiting at most `timeout`; after watchRootWindows.
    std::optional<std::uint32_t> waitForPopup(std::chrono::milliseconds timeout);
    // Waits at most `timeout` for `window` (0: any window) to be unmapped or destroyed.
    bool waitForUnmap(std::uint32_t window, std::chrono::milliseconds timeout);

private:
    // The next event from the server (kept ones first); nothing on timeout.
    std::optional<std::string> nextEvent(std::chrono::steady_clock::time_point deadline);
    std::uint32_t internAtom(const std::string& name);
    // The reply to the request just sent (events that come first are kept).
    std::string reply();
    void send(const std::string& request);
    // The next message from the server (32 bytes, more for a reply); nothing on timeout.
    std::optional<std::string> receive(std::chrono::milliseconds timeout);

    int fd_ = -1;
    std::uint32_t root_ = 0;
    std::string pendingEvents_;
};

}  // namespace retrace::test
