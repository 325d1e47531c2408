// SPDX-License-Identifier: GPL-2.0-or-later
// The captures of one refresh: --screenshot N:FILE (the screen shown during
// refresh N as an indexed PNG) and --state N:FILE (the whole game state at
// the beginning of refresh N as JSON). Each is written whole at refresh N
// (writeFileAtomically: the new file takes the old one's place only when it
// is complete) or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "capture/capture.hpp"
#include "game/state.hpp"
#include "machine/machine.hpp"

namespace retrace {

class Snapshot final : public Capture {
public:
    // The file's bytes, made at the refresh.
    using Content = std::function<std::string(std::int64_t refresh)>;

    // Checks the path at once, so that an unwritable one is found before
    // the run starts (nothing is created yet); throws a Refusal.
    Snapshot(std::int64_t refresh, std::string path, Content content);

    // At refresh N the file is written whole; a failure is reported.
    void onRefresh(std::int64_t refresh) override;
    // A snapshot that the run never reached is named in a message; no file
    // is made and one that was there stays as it was.
    void finish() override;
    // The run did not start: nothing is said.
    void discard() override { done_ = true; }

private:
    std::int64_t refresh_;
    std::string path_;
    Content content_;
    bool done_ = false;
};

// What --screenshot N:FILE holds: the machine's screen as a PNG.
Snapshot::Content screenPngOf(const Machine& machine);
// What --state N:FILE holds: the state as a JSON document.
Snapshot::Content stateDocumentOf(const GameState& state);

}  // namespace retrace
