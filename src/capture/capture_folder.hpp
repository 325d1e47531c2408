// SPDX-License-Identifier: GPL-2.0-or-later
// The folder for the captures a player asks for while playing (F12's
// screenshots, a video): the capture-dir setting when it names one, else
// the desktop's pictures folder's "retrace" folder. It is made on first use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "capture/output_file.hpp"
#include "failure/failure.hpp"

namespace retrace {

// $XDG_PICTURES_DIR/retrace as `xdg-user-dir PICTURES` says it (the
// environment's XDG_PICTURES_DIR when that program is missing), else
// ~/Pictures/retrace; nothing without a home folder.
std::optional<std::filesystem::path> defaultCaptureFolder();

class CaptureFolder {
public:
    // `chosen`: the capture-dir setting; nothing: the default folder, found
    // when it is first needed.
    explicit CaptureFolder(std::optional<std::string> chosen = std::nullopt) : chosen_(std::move(chosen)) {}

    // A name for a new capture, retrace-YYYYMMDD-HHMMSS.EXT (with -2, -3, …
    // when that is taken) in the folder, which is made when missing; a
    // Failure ("FOLDER: reason") when there is no folder to write in.
    OrFailure<std::filesystem::path> newFile(std::string_view extension);
    // A new capture's file, made under such a name: when another run (a
    // second window) makes one of the same name first, the next free name.
    OrFailure<OutputFile> createNewFile(std::string_view extension);
    // A new capture written whole (writeFileAtomically) under such a name,
    // the next free one when another run takes it meanwhile; where it went.
    OrFailure<std::filesystem::path> writeNewFile(std::string_view extension, std::string_view bytes);

private:
    std::optional<std::string> chosen_;
};

// A path as a player reads it: the home folder written as ~.
std::string homeRelative(const std::filesystem::path& path);

}  // namespace retrace
