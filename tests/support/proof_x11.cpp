// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/proof_x11.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace retrace::test {

namespace {

// Runs Xvfb as a child process and speaks the X11 protocol to a display by hand over its Unix
// socket. PrivateXServer::start forks the server and waits for its display number, which
// X11Connection needs to connect and learn the root window. Requests are built as byte strings,
// low byte first, and receive reads back one message at a time. Replies and events share that
// stream, so reply puts the events it meets into pendingEvents_, and the waits for events take
// from there before they read the socket. watchRootWindows has to come before the waits for
// windows being mapped or unmapped.
void put16(std::string& s, std::uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Goes from the highest byte down: 02 01 00 00 gives 258. The cast keeps a char above 0x7F
    // from being sign-extended over the other bytes.
    for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(s[at + i]);
    return v;
}
std::uint16_t get16(const std::string& s, std::size_t at) {
    return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

bool readFully(int fd, char* data, std::size_t size, int timeoutMs) {
    std::size_t got = 0;
    // A stream socket may hand over a message in pieces. The timeout applies to each wait for more
    // data, not to the whole read; false stands for a timeout, an error or a closed connection
    // alike.
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        ssize_t n = ::read(fd, data + got, size - got);
        if (n <= 0) return false;
        got += std::size_t(n);
    }
    return true;
}

}  // namespace

namespace {

// Is display `n` taken? By its lock file, or by a server whose socket is
// seen here (the abstract one of a server in another mount namespace too).
bool displayTaken(int n) {
    std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0 || access(name.c_str(), F_OK) == 0)
        return true;
    FILE* f = std::fopen("/proc/net/unix", "r");
    if (!f) return false;
    char line[512];
    bool taken = false;
    while (!taken && std::fgets(line, sizeof line, f)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
        // The socket path ends the line, after an @ when it is abstract, so comparing the end
        // finds both kinds. It also keeps numbers apart: X40 does not match a line ending in X400.
        taken = l.size() >= name.size() && l.compare(l.size() - name.size(), name.size(), name) == 0;
    }
    std::fclose(f);
    return taken;
}

}  // namespace

// The search starts between 400 and 899, at 745 for process 12345, so that test processes running
// side by side tend to begin at different numbers, and moves up past those taken.
std::unique_ptr<PrivateXServer> PrivateXServer::start(const std::string& screen) {
    // A display number of our own, away from the usual ones.
    int display = 400 + int(getpid() % 500);
    while (displayTaken(display)) ++display;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return nullptr;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        int devnull = open("/dev/null", O_RDWR);
        // Only the three standard streams are replaced; the write end of the pipe stays open
        // across the exec, and its number goes to Xvfb as the -displayfd argument.
        dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
        std::string fd = std::to_string(pipeFds[1]);
        std::string name = ":" + std::to_string(display);
        execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               screen.c_str(), static_cast<char*>(nullptr));
        // Reached only when Xvfb could not be executed. _exit ends the child without running the
        // exit handlers it copied from the test program, and closes the pipe, so the parent reads
        // no number.
        _exit(127);
    }
    // The parent's copy of the write end must go, or the pipe would never report its end when the
    // child dies and the loop below would sit out its ten seconds.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return nullptr;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c;
    pollfd p{pipeFds[0], POLLIN, 0};
    while (poll(&p, 1, 10'000) > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    // No digits means that Xvfb was missing, ended early or stayed silent too long. The child is
    // ended and reaped in each case, so none is left behind.
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    std::unique_ptr<PrivateXServer> server(new PrivateXServer());
    server->pid_ = pid;
    server->number_ = std::stoi(number);
    server->display_ = ":" + number;
    return server;
}

PrivateXServer::~PrivateXServer() {
    // After kill() the pid is -1. Passing that on would signal every process the user may signal,
    // so this check has to stay.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

void PrivateXServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // The destructor and a second kill() now return at once instead of signalling a pid that the
    // system may have given to another process.
    pid_ = -1;
    // What a server ended this way leaves behind.
    ::unlink(("/tmp/.X" + std::to_string(number_) + "-lock").c_str());
    ::unlink(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str());
}

X11Connection::X11Connection(int number) {
    // The abstract socket first, as the X library does, then the file.
    std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (bool abstract : {true, false}) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::size_t at = abstract ? 1 : 0;
        std::memcpy(address.sun_path + at, path.data(), path.size());
        // An abstract name starts with a zero byte and ends where the length says, while a file
        // path counts its closing zero. On Linux both forms come to 22 bytes for display 745.
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0) break;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) throw std::runtime_error("cannot connect to " + path);
    std::string setup;
    // The letter l announces low byte first, the order that the put and get helpers use. Then come
    // protocol version 11.0 and zero lengths for the authorization name and data.
    setup += 'l';
    setup += '\0';
    put16(setup, 11), put16(setup, 0), put16(setup, 0), put16(setup, 0), put16(setup, 0);
    send(setup);
    std::string head(8, '\0');
    if (!readFully(fd_, head.data(), 8, 5000) || head[0] != 1) throw std::runtime_error("the X server refused us");
    // The server gives the size of the rest in units of four bytes.
    std::string rest(std::size_t(get16(head, 6)) * 4, '\0');
    if (!readFully(fd_, rest.data(), rest.size(), 5000)) throw std::runtime_error("no X setup");
    std::string reply = head + rest;
    std::size_t vendor = get16(reply, 24);
    std::size_t formats = std::uint8_t(reply[29]);
    // The first screen follows 40 fixed bytes, the vendor name padded to a multiple of four and 8
    // bytes per pixmap format: a 22-byte name and 7 formats put it at 40 + 24 + 56 = 120. Its
    // first field is the root window.
    std::size_t screen = 40 + ((vendor + 3) & ~std::size_t(3)) + 8 * formats;
    root_ = get32(reply, screen);
}

X11Connection::~X11Connection() {
    if (fd_ >= 0) close(fd_);
}

void X11Connection::send(const std::string& request) {
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::write(fd_, request.data() + sent, request.size() - sent);
        if (n <= 0) throw std::runtime_error("the X connection broke");
        sent += std::size_t(n);
    }
}

std::optional<std::string> X11Connection::receive(std::chrono::milliseconds timeout) {
    std::string message(32, '\0');
    if (!readFully(fd_, message.data(), 32, int(timeout.count()))) return std::nullopt;
    if (message[0] == 1) {  // a reply: more may follow
        // Bytes 4 to 7 of a reply count the four-byte units beyond the first 32 bytes. This part
        // gets its own five seconds, whatever timeout the caller gave.
        std::string extra(std::size_t(get32(message, 4)) * 4, '\0');
        if (!extra.empty() && !readFully(fd_, extra.data(), extra.size(), 5000)) return std::nullopt;
        message += extra;
    }
    return message;
}

std::uint32_t X11Connection::internAtom(const std::string& name) {
    std::string request;
    request += char(16);  // InternAtom
    request += '\0';      // create it when missing
    std::size_t padded = (name.size() + 3) & ~std::size_t(3);
    // Request lengths count four-byte units, header included: WM_PROTOCOLS has 12 letters, which
    // makes 2 + 3 = 5. The name's own length goes out unpadded.
    put16(request, std::uint16_t(2 + padded / 4));
    put16(request, std::uint16_t(name.size()));
    put16(request, 0);
    request += name + std::string(padded - name.size(), '\0');
    send(request);
    return get32(reply(), 8);
}

// Replies are not matched by sequence number, so a request that has one must be answered before
// the next such request is sent. An error caused by an earlier request without a reply also
// surfaces here.
std::string X11Connection::reply() {
    while (auto message = receive(std::chrono::milliseconds(5000))) {
        if ((*message)[0] == 1) return *message;
        if ((*message)[0] == 0) throw std::runtime_error("the X server refused a request");
        pendingEvents_ += *message;  // an event that came first
    }
    throw std::runtime_error("no answer from the X server");
}

std::optional<std::uint32_t> X11Connection::waitForTitle(const std::string& title, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string request;
        request += char(15);  // QueryTree
        request += '\0';
        put16(request, 2);
        put32(request, root_);
        send(request);
        std::string tree = reply();
        std::size_t children = get16(tree, 16);
        for (std::size_t i = 0; i < children; ++i) {
            std::uint32_t window = get32(tree, 32 + 4 * i);
            std::string get;
            get += char(20);  // GetProperty
            get += '\0';
            put16(get, 6);
            put32(get, window);
            put32(get, 39);  // WM_NAME
            put32(get, 0);   // any type
            put32(get, 0);
            // Asks for at most 64 four-byte units, so only the first 256 bytes of a title can be
            // compared.
            put32(get, 64);
            send(get);
            std::string property = reply();
            std::size_t length = get32(property, 16);
            // Format 8 means text in single bytes, for which the length above is a byte count. A
            // window without WM_NAME answers with format 0 and is passed over.
            if (std::uint8_t(property[1]) == 8 && property.size() >= 32 + length && length >= title.size() &&
                property.compare(32, title.size(), title) == 0)
                return window;
        }
        usleep(20'000);
    }
    return std::nullopt;
}

void X11Connection::watchRootWindows() {
    std::string request;
    request += char(2);  // ChangeWindowAttributes
    request += '\0';
    put16(request, 4);
    put32(request, root_);
    put32(request, 0x800);     // the event mask
    put32(request, 1u << 19);  // SubstructureNotify
    // This request has no reply, so calling reply() after it would wait in vain.
    send(request);
}

// Events of other kinds are dropped on the way, popups included, so a later wait cannot find them
// again.
std::optional<std::uint32_t> X11Connection::waitForMap(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::string message;
        // Events are 32 bytes each and are kept back to back, so the oldest is the first 32 bytes.
        // Kept events are looked at even when the deadline has passed.
        if (pendingEvents_.size() >= 32) {
            message = pendingEvents_.substr(0, 32);
            pendingEvents_.erase(0, 32);
        } else {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The time left is worked out anew for each message, so a stream of unrelated events
            // cannot stretch the wait.
            if (left.count() <= 0) return std::nullopt;
            auto got = receive(left);
            if (!got) return std::nullopt;
            message = *got;
        }
        // MapNotify of a window that is not override-redirect.
        if ((message[0] & 0x7F) == 19 && message[12] == 0) return get32(message, 8);
    }
}

std::optional<std::string> X11Connection::nextEvent(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        if (pendingEvents_.size() >= 32) {
            std::string message = pendingEvents_.substr(0, 32);
            pendingEvents_.erase(0, 32);
            return message;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto got = receive(left);
        if (!got) return std::nullopt;
        if ((*got)[0] == 1) continue;  // a reply nobody waits for
        return got;
    }
}

// An ordinary window mapped in the meantime is dropped here, and waitForMap will not see it
// afterwards.
std::optional<std::uint32_t> X11Connection::waitForPopup(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto message = nextEvent(deadline)) {
        // MapNotify of an override-redirect window.
        if (((*message)[0] & 0x7F) == 19 && (*message)[12] != 0) return get32(*message, 8);
    }
    return std::nullopt;
}

bool X11Connection::waitForUnmap(std::uint32_t window, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto message = nextEvent(deadline)) {
        // The top bit marks an event that a client sent with SendEvent; without it, 146 reads as
        // 18.
        const int type = (*message)[0] & 0x7F;
        if ((type == 18 || type == 17) && (window == 0 || get32(*message, 8) == window))
            return true;  // UnmapNotify, DestroyNotify
    }
    return false;
}

// Returns as soon as the request is written. The window closes when its program acts on the
// message, which waitForUnmap can wait for.
void X11Connection::askToClose(std::uint32_t window) {
    std::uint32_t protocols = internAtom("WM_PROTOCOLS");
    std::uint32_t deleteWindow = internAtom("WM_DELETE_WINDOW");
    std::string request;
    request += char(25);  // SendEvent
    request += '\0';
    // 11 units are 44 bytes: 12 of request header and the 32-byte event, which must be padded to
    // its full size.
    put16(request, 11);
    put32(request, window);
    put32(request, 0);  // to the window's own client
    std::string event;
    event += char(33);  // ClientMessage
    event += char(32);  // format
    put16(event, 0);
    put32(event, window);
    put32(event, protocols);
    put32(event, deleteWindow);
    put32(event, 0);  // CurrentTime
    event += std::string(12, '\0');
    send(request + event);
}

}  // namespace retrace::test
