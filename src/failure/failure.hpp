// SPDX-License-Identifier: GPL-2.0-or-later
// How the program fails, in one place: the exit statuses, the one exception
// for a run that cannot start, the value a step during the run returns when
// it fails, and the one reporter that puts a message on stderr.
//
// The rule:
// - Before the run starts (the command line, the settings file, the input
//   script, every output opened), whatever cannot be used throws a Refusal.
//   It is reported once, where the program decides its exit status, and
//   whatever the run had made by then is removed.
// - Once the run goes, nothing is thrown for a failure of the port's own
//   (a capture that cannot be written, a screenshot, the best score): the
//   step returns a Failure (std::optional<Failure>, OrFailure<T>) or reports
//   it through report() itself, and the game goes on.
// - Every message names the file, line or option at fault. It is written
//   as "retrace: TEXT", or as it is when it begins with the file and line at
//   fault, the way a compiler's messages do ("FILE:LINE: what is wrong").
//   No text carries the program's name itself: report() puts it in front.
//
// Standard library only, so that every room (the hosts too) can use it.
#pragma once

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace retrace {

// --- the exit statuses ---

// Escape, --refreshes, the window closed, SIGINT, SIGTERM, SIGHUP, SIGQUIT.
constexpr int EXIT_NORMAL = 0;
// No window could be opened, the display connection was lost, or an unexpected failure.
constexpr int EXIT_FAILED = 1;
// A bad command line, input script, settings file or output path: nothing was started.
constexpr int EXIT_USAGE = 2;
// A --check failed.
constexpr int EXIT_CHECK_FAILED = 3;
// The game's own fatal error ("Illegal function call").
constexpr int EXIT_FATAL = 255;

// --- messages ---

enum class MessageForm {
    Plain,  // "retrace: TEXT"
    Usage,  // "retrace: TEXT", then "Try 'retrace --help'." (the command line is at fault)
    AsIs,   // "TEXT": it begins with the file (and line) at fault, or is the game's own
};

// Writes one message on stderr in its form.
void report(const std::string& text, MessageForm form = MessageForm::Plain);

// The text of an errno value ("No space left on device").
inline std::string systemReason(int error) { return std::strerror(error); }

// --- before the run: a refusal ---

// What stops the program before its run starts. what() is the message
// without the program's name: "--scale: 'x' is not a scale 1..16 or auto",
// "PATH: reason", "FILE:LINE: what is wrong".
class Refusal : public std::runtime_error {
public:
    explicit Refusal(const std::string& text, MessageForm form = MessageForm::Plain, int status = EXIT_USAGE)
        : std::runtime_error(text), form_(form), status_(status) {}

    MessageForm form() const { return form_; }
    // The program's exit status when this ends it.
    int status() const { return status_; }

private:
    MessageForm form_;
    int status_;
};

// Reports a refusal in its form.
inline void report(const Refusal& refusal) { report(refusal.what(), refusal.form()); }

// --- during the run: a failure as a value ---

// A step of the run that did not work: what the user is told ("PATH:
// cannot write: REASON"), and the errno behind it, when there is one.
struct Failure {
    std::string message;
    int error = 0;
};

// A value, or the Failure that kept it from being made.
template <class T>
class OrFailure {
public:
    OrFailure(T value) : value_(std::move(value)) {}
    OrFailure(Failure failure) : failure_(std::move(failure)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Why there is no value (empty when there is one).
    const Failure& failure() const { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};

}  // namespace retrace
