// SPDX-License-Identifier: GPL-2.0-or-later
// The signals of a run.
//
// SIGINT, SIGTERM, SIGHUP (the terminal went away) and SIGQUIT end the run
// the way closing the window does: the first one is noted, the game is asked
// to end and shuts down by itself, every capture is completed, and the exit
// status is 0. A second one ends the program at once, the system's way.
//
// SIGPIPE and SIGXFSZ are ignored: a capture into a pipe whose reader has
// gone, or beyond a file-size limit (ulimit -f), fails as a full disk does,
// with one message, and the run goes on.
#pragma once

namespace retrace {

// Catches the end signals from now on; none has arrived yet.
void catchEndSignals();
// An end signal has arrived since catchEndSignals().
bool endSignalArrived();

// SIGPIPE and SIGXFSZ: a failing write instead of the end of the program.
void ignoreWriteSignals();

}  // namespace retrace
