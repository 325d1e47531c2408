// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/signals.hpp"

#include <csignal>

namespace retrace {

namespace {

constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler can only reach a flag of its own.
volatile std::sig_atomic_t endSignalled = 0;

extern "C" void onEndSignal(int) {
    endSignalled = 1;
    // The next one, of any of them, ends the program at once.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal : END_SIGNALS) sigaction(signal, &fallback, nullptr);
}

}  // namespace

void catchEndSignals() {
    endSignalled = 0;
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : END_SIGNALS) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : END_SIGNALS) sigaction(signal, &action, nullptr);
}

bool endSignalArrived() { return endSignalled != 0; }

void ignoreWriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace retrace
