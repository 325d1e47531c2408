// SPDX-License-Identifier: GPL-2.0-or-later
// What a whole capture is, checked from its bytes, and what "nothing that
// was there has changed" is, checked from the folder.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace retrace::test {

// How the run ended: handled (every file completed), or killed (SIGKILL:
// only what was written as it went).
enum class Ending { Completed, Killed };

// A RIFF WAVE whose chunk lengths add up to the file; after a kill the data
// chunk may count fewer bytes than follow it (never more). Returns the
// sample frames its header counts, -1 when it is no WAV.
std::int64_t checkWav(const std::string& path, Ending ending = Ending::Completed);
// A DRO 2.0 whose header counts the pairs it holds and the milliseconds of
// their delays; after a kill the pairs counted may be fewer than the file
// holds. Returns the milliseconds, -1 when it is no DRO.
std::int64_t checkDro(const std::string& path, Ending ending = Ending::Completed);
// JSON lines, one per refresh from 0 on; after a kill the last line may be
// cut. Returns the number of whole lines.
std::int64_t checkTrace(const std::string& path, Ending ending = Ending::Completed);
// Lines of "REFRESH RR VV" with refreshes that never decrease; after a kill
// the last line may be cut. Returns the number of whole lines.
std::int64_t checkOplLog(const std::string& path, Ending ending = Ending::Completed);
// A recording that parses as an input script, in whole lines.
void checkRecording(const std::string& path);

// The whole JSON lines of a trace (without a cut last line).
std::vector<std::string> traceLines(const std::string& path);

// Private special files in a folder of the test's own: never the real /dev.
// A character device with the numbers of /dev/full (every write fails with
// ENOSPC) or /dev/null, a FIFO, a listening UNIX socket.
void makeCharDevice(const std::string& path, unsigned major, unsigned minor);
void makeFifo(const std::string& path);
// The socket stays bound until the returned descriptor is closed.
int makeSocket(const std::string& path);

// Every entry of a folder (not descending): its type, device numbers, inode,
// mode, link target and, for regular files, content. Two snapshots compare
// equal when nothing in the folder was made, removed, replaced or changed.
struct FolderEntry {
    mode_t mode = 0;
    dev_t rdev = 0;
    ino_t inode = 0;
    std::string link;
    std::string content;
    bool operator==(const FolderEntry&) const = default;
};
using FolderSnapshot = std::map<std::string, FolderEntry>;
FolderSnapshot snapshotFolder(const std::string& folder);
// What differs, one line a name; empty when nothing does.
std::string folderChanges(const FolderSnapshot& before, const FolderSnapshot& after);

}  // namespace retrace::test
