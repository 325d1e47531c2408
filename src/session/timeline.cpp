// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/timeline.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <sys/stat.h>

#include "capture/atomic_write.hpp"
#include "capture/recorder.hpp"
#include "cli/numbers.hpp"
#include "cli/user_folders.hpp"
#include "failure/failure.hpp"
#include "tools/autoplay.hpp"

namespace retrace {

namespace {

// Lets a running game go back and forth in time by keeping snapshots of machine and game along
// with a log of the input, then restoring a snapshot and running the log again unseen up to the
// refresh wanted. A jump is made in two halves: jumpTo, seek and load note the landing in pending_
// and throw TimeJump, which unwinds the game's own code; Session::run catches it and calls land().
// From there refreshBegins feeds the logged keys until silentUntil_ is reached. The same snapshot
// and log, written as one block with a check line, make a saved state, and a state store reads and
// writes those bytes by name.
constexpr std::string_view STATE_MAGIC = "retrace state 1\n";

// Xors in each byte and then multiplies, wrapping modulo 2^64, so the order of the bytes counts as
// well as their values. State files store the result, so changing either constant makes the check
// of every file saved before fail.
std::uint64_t fnv(std::string_view bytes, std::uint64_t h = 1469598103934665603ULL) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// The autopilot's mind is a plain value: a keyframe keeps it as its bytes,
// so that the time line's header need not name the autopilot.
std::string mindBytes(const Autopilot::Mind& mind) {
    // Copying raw bytes is only valid for a type without pointers to own or constructors to run; a
    // mind that gained a string member would stop the build here.
    static_assert(std::is_trivially_copyable_v<Autopilot::Mind>);
    return std::string(reinterpret_cast<const char*>(&mind), sizeof mind);
}

// A file's path in a folder, as the folder names it: a path from the root
// stands alone.
std::string pathIn(const std::string& folder, const std::string& file) {
    if (folder.empty() || file.starts_with('/')) return file;
    return folder.ends_with('/') ? folder + file : folder + "/" + file;
}

// The folder a file's path lies in ("" for a bare name, "/" for one at the root).
std::string folderOf(const std::string& path) {
    // "a//b" gives "a": the search finds the last slash, and the loop then steps back over the one
    // before it.
    std::size_t end = path.rfind('/');
    if (end == std::string::npos) return "";
    while (end > 0 && path[end - 1] == '/') --end;
    return end == 0 ? "/" : path.substr(0, end);
}

// Makes a folder and those above it that are missing; what cannot be made
// shows when the file in it is written.
void makeFolders(const std::string& folder) {
    // The search starts at 1 so that the slash of the root is not taken for the end of a part.
    // "/a/b" makes "/a" and then, with no slash left, the whole "/a/b". The result of mkdir is not
    // looked at, since a folder already there is the usual case.
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (!part.empty() && part.back() != '/') ::mkdir(part.c_str(), 0777);
        if (at == std::string::npos) break;
    }
}

// The reverse of mindBytes. The bytes are copied out because a string's buffer need not be aligned
// for a Mind, and never more of them than a Mind holds.
Autopilot::Mind mindOf(const std::string& bytes) {
    Autopilot::Mind mind;
    std::memcpy(static_cast<void*>(&mind), bytes.data(), std::min(bytes.size(), sizeof mind));
    return mind;
}

std::string hex(std::uint64_t v) {
    // Sixteen digits and the closing zero. The leading zeros matter: parseStateFile counts on a
    // check of exactly 16 characters.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Appends plain values in the host's own layout and byte order, with no tags or padding between
// them, so a Reader must ask for the same types in the same order. That is why a snapshot is
// stored beside keyframeFingerprint.
class Writer {
public:
    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putBytes(std::string_view bytes) {
        // The length goes first, always as 64 bits, so that the Reader knows where a run of bytes
        // ends.
        put(std::uint64_t(bytes.size()));
        out.append(bytes);
    }
    void putStore(const BlockStore& store) {
        put(store.slotWords);
        // The words are written as bytes, two for each word; three words give a length of 6.
        putBytes({reinterpret_cast<const char*>(store.storeWords.data()), store.storeWords.size() * 2});
    }
    std::string out;
};

// Takes values off the front of a byte view that it does not own, so the bytes must outlive it. A
// read that fails returns false, and callers stop at the first failure.
class Reader {
public:
    explicit Reader(std::string_view bytes) : in_(bytes) {}
    template <class T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Tested before anything is copied, so a short input leaves both the value and the
        // position as they were.
        if (in_.size() < sizeof value) return false;
        std::memcpy(&value, in_.data(), sizeof value);
        in_.remove_prefix(sizeof value);
        return true;
    }
    bool getBytes(std::string& bytes) {
        std::uint64_t size = 0;
        // The length comes from the file: it is compared with what is left before any memory is
        // taken for it.
        if (!get(size) || size > in_.size()) return false;
        bytes.assign(in_.substr(0, std::size_t(size)));
        in_.remove_prefix(std::size_t(size));
        return true;
    }
    bool getStore(BlockStore& store) {
        std::string bytes;
        // An odd number of bytes cannot be whole 16-bit words and is refused.
        if (!get(store.slotWords) || !getBytes(bytes) || bytes.size() % 2) return false;
        store.storeWords.resize(bytes.size() / 2);
        std::memcpy(store.storeWords.data(), bytes.data(), bytes.size());
        return true;
    }
    bool done() const { return in_.empty(); }

private:
    std::string_view in_;
};

// The order of this list is part of the snapshot's format, as keyframeBytes and keyframeOf both
// walk it. Adding, removing or moving a store changes what the bytes mean.
template <class F>
void forEachStore(SpriteBank& b, F f) {
    for (BlockStore* s : {&b.cannonImage, &b.cannonWreckImages, &b.alienImages, &b.alienLowImages, &b.bombImages,
                          &b.alienBlastImages, &b.shipImage, &b.shieldImage, &b.fontGlyphs})
        f(*s);
}

std::optional<std::string> readWhole(const std::string& path, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
    // has to be asked before the file is closed.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        why = "cannot be read";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// Names the layout of a snapshot by the program's version and the sizes of the four structures
// copied raw into it. When it differs from the one in a state file, parseStateFile leaves the
// snapshot out and the run is rebuilt from its recording.
std::string keyframeFingerprint() {
    Writer w;
    w.put(sizeof(MachineState));
    w.put(sizeof(GameConstants));
    w.put(sizeof(GameState));
    w.put(sizeof(Autopilot::Mind));
    return std::string(programVersion()) + "-" + hex(fnv(w.out));
}

std::string keyframeBytes(const Keyframe& k) {
    Writer w;
    w.put(k.refresh);
    w.put(k.machine);
    w.put(k.game.k);
    w.put(k.game.s);
    // A copy, because forEachStore wants a bank it may change and the keyframe is const.
    SpriteBank sprites = k.game.sprites;
    forEachStore(sprites, [&w](BlockStore& s) { w.putStore(s); });
    w.put(std::uint64_t(k.game.patternPosition));
    w.put(k.game.position);
    w.put(k.game.startingHighScore);
    // The flag says whether a mind follows. The mind itself goes without a length, as its size is
    // fixed by its type and covered by the fingerprint.
    w.put(std::uint8_t(k.mind ? 1 : 0));
    if (k.mind) w.out += *k.mind;
    w.putBytes(k.sound);
    // A member of a local object is not moved on return by itself; without the move the whole
    // snapshot would be copied.
    return std::move(w.out);
}

// Reads in exactly the order keyframeBytes writes. Once one read fails, ok stays false and the
// later reads are skipped, so the result is either a complete keyframe or nothing.
std::optional<Keyframe> keyframeOf(std::string_view bytes) {
    Reader r(bytes);
    Keyframe k;
    std::uint64_t pattern = 0;
    std::uint8_t hasMind = 0;
    bool ok = r.get(k.refresh) && r.get(k.machine) && r.get(k.game.k) && r.get(k.game.s);
    forEachStore(k.game.sprites, [&](BlockStore& s) { ok = ok && r.getStore(s); });
    ok = ok && r.get(pattern) && r.get(k.game.position) && r.get(k.game.startingHighScore) && r.get(hasMind);
    if (ok && hasMind) {
        Autopilot::Mind mind;
        ok = r.get(mind);
        k.mind = mindBytes(mind);
    }
    // Bytes left over are as much an error as bytes missing: either means that the two sides
    // disagree on the layout.
    ok = ok && r.getBytes(k.sound) && r.done();
    if (!ok || k.refresh < 0 || hasMind > 1) return std::nullopt;
    k.game.patternPosition = std::size_t(pattern);
    return k;
}

// The parts in order are the magic line, the recording, the refresh to land on, the snapshot with
// its length, and the check. The snapshot may be of an earlier refresh than the "at" line; loading
// runs the recording across the gap.
std::string stateFileBytes(const RecordingHeader& header, const std::vector<ScriptEvent>& events, std::int64_t refresh,
                           const Keyframe& keyframe) {
    std::string text(STATE_MAGIC);
    text += formatRecording(header, events);
    text += "at " + std::to_string(refresh) + "\n";
    const std::string frame = keyframeBytes(keyframe);
    text += "snapshot " + keyframeFingerprint() + " " + std::to_string(frame.size()) + "\n";
    text += frame;
    text += "\n";
    // The hash is taken before this line is appended, so it covers everything up to and including
    // the newline in front of "check".
    text += "check " + hex(fnv(text)) + "\n";
    return text;
}

// Takes the file apart from its end: the check line first, so that the rest is only interpreted
// once the hash agrees. Each failure throws a Refusal with the name in front, and the caller's run
// is untouched by it.
SavedState parseStateFile(std::string_view bytes, const std::string& name) {
    auto refuse = [&name](const std::string& why) -> SavedState {
        throw Refusal(name + ": " + why + "; nothing was loaded", MessageForm::Plain, EXIT_USAGE);
    };
    if (bytes.empty()) return refuse("empty, not a saved state");
    if (!bytes.starts_with(STATE_MAGIC.substr(0, std::min(bytes.size(), STATE_MAGIC.size()))) ||
        bytes.size() < STATE_MAGIC.size())
        return refuse(bytes.size() < STATE_MAGIC.size() && STATE_MAGIC.starts_with(bytes)
                          ? "truncated (it ends in its first line)"
                          : "not a saved state of retrace");
    // The check line closes the file: without it the file was cut short.
    const std::size_t check = bytes.rfind("\ncheck ");
    // "\ncheck " is 7 characters, the hash 16 and the last newline 1, so the line must begin
    // exactly 24 bytes before the end.
    if (check == std::string_view::npos || !bytes.ends_with("\n") || bytes.size() - check != 7 + 16 + 1)
        return refuse("truncated (its check line is missing)");
    // The newline at `check` is hashed too, to match stateFileBytes, hence the + 1.
    if (hex(fnv(bytes.substr(0, check + 1))) != bytes.substr(check + 7, 16))
        return refuse("damaged (its check does not match what it holds)");
    const std::size_t at = bytes.rfind("\nat ", check);
    const std::size_t snap = at == std::string_view::npos ? at : bytes.find("\nsnapshot ", at + 1);
    if (snap == std::string_view::npos) return refuse("damaged (no refresh and snapshot in it)");
    SavedState state;
    // Runs from after the magic line up to and including the newline before "at", so the recording
    // keeps its last line whole.
    std::string_view recording = bytes.substr(STATE_MAGIC.size(), at + 1 - STATE_MAGIC.size());
    state.recording = parseScript(recording, name);
    if (!state.recording.program) return refuse("damaged (its recording has no header)");
    auto refresh = parseDecimal(bytes.substr(at + 4, snap - at - 4), std::uint64_t(1) << 40);
    if (!refresh) return refuse("damaged (a bad refresh)");
    state.refresh = std::int64_t(*refresh);
    // A save holds only events from before its refresh, and the time line logs only these four
    // kinds. An event at or after the landing refresh would compete with the player's new input.
    for (const auto& e : state.recording.events)
        if (e.refresh >= state.refresh || (e.kind != ScriptEvent::Kind::Hold && e.kind != ScriptEvent::Kind::Type &&
                                           e.kind != ScriptEvent::Kind::End && e.kind != ScriptEvent::Kind::Assisted))
            return refuse("damaged (an event of refresh " + std::to_string(e.refresh) + " does not belong in it)");
    const std::size_t headEnd = bytes.find('\n', snap + 1);
    std::string_view head = bytes.substr(snap + 10, headEnd - snap - 10);
    const std::size_t space = head.find(' ');
    if (space == std::string_view::npos) return refuse("damaged (a bad snapshot line)");
    auto size = parseDecimal(head.substr(space + 1), std::uint64_t(1) << 32);
    // The snapshot is binary, so its end is found by its length and not by a search: it must stop
    // exactly at the newline that opens the check line.
    if (!size || headEnd + 1 + *size != check) return refuse("damaged (its snapshot has not the length it says)");
    // Another fingerprint is not an error: the keyframe stays empty and the loading re-runs the
    // recording from refresh 0, slower but to the same refresh. Only a snapshot that claims this
    // layout and cannot be read is refused.
    if (head.substr(0, space) == keyframeFingerprint()) {
        state.keyframe = keyframeOf(bytes.substr(headEnd + 1, std::size_t(*size)));
        if (!state.keyframe || state.keyframe->refresh > state.refresh)
            return refuse("damaged (its snapshot cannot be read)");
    }
    return state;
}

// For a caller that wants the failure thrown; Timeline::loadState goes through parseStateOrSay
// instead, which reports it and lets the game go on.
SavedState loadStateFile(const std::string& path) {
    std::string why;
    auto bytes = readWhole(path, why);
    if (!bytes) throw Refusal(path + ": cannot read: " + why + "; nothing was loaded", MessageForm::Plain, EXIT_USAGE);
    return parseStateFile(*bytes, path);
}

std::optional<std::string> defaultStatesFolder() {
    auto base = xdgBaseFolder("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return (*base / "retrace" / "states").string();
}

namespace {

// Keeps each state as NAME.state in one folder. A name beginning with "/" is taken as a path of
// its own, and a name with slashes in it has its folders made on writing.
class FolderStates final : public StateStore {
public:
    explicit FolderStates(std::string folder) : folder_(std::move(folder)) {}
    std::string where(const std::string& name) const override { return pathIn(folder_, name + ".state"); }
    std::optional<std::string> read(const std::string& name, std::string& why) override {
        return readWhole(where(name), why);
    }
    bool write(const std::string& name, const std::string& bytes, std::string& note) override {
        const std::string path = where(name);
        if (const std::string folder = folderOf(path); !folder.empty()) makeFolders(folder);
        // Only a failure fills the note. On success it stays empty, which Session takes as the
        // plain "State saved".
        if (auto failure = writeFileAtomically(path, bytes)) {
            note = failure->message;
            return false;
        }
        return true;
    }

private:
    std::string folder_;
};

}  // namespace

std::shared_ptr<StateStore> statesInFolder(std::string folder) {
    return std::make_shared<FolderStates>(std::move(folder));
}

// Hooks itself into the keyboard, so that each change of shift state and each key typed is logged
// with the refresh it came at, and registers as the machine's time keeper. The machine holds a
// pointer to this object from here on, which is why the destructor takes all three hooks away; the
// machine must outlive the time line.
Timeline::Timeline(Machine& machine, Game& game, Setup setup) : machine_(machine), game_(game), setup_(setup) {
    Keyboard& keyboard = machine_.keyboard();
    keyboard.onShiftState = [this](std::uint8_t byte) {
        ScriptEvent e;
        e.refresh = machine_.refresh();
        e.kind = ScriptEvent::Kind::Hold;
        e.shiftState = byte;
        logEvent(e);
    };
    keyboard.onType = [this](KeyCode key) {
        ScriptEvent e;
        e.refresh = machine_.refresh();
        e.kind = ScriptEvent::Kind::Type;
        e.key = key;
        logEvent(e);
    };
    machine_.attachTimeKeeper(this);
}

Timeline::~Timeline() {
    machine_.keyboard().onShiftState = nullptr;
    machine_.keyboard().onType = nullptr;
    machine_.attachTimeKeeper(nullptr);
}

// None of the four is owned, and each may be null: the uses check first. They have to be set
// before the run begins, as the first keyframe already records the sound and the autopilot.
void Timeline::attach(TravelSound* sound, Autopilot* autopilot, Capture* captures, Recorder* recorder) {
    sound_ = sound;
    autopilot_ = autopilot;
    captures_ = captures;
    recorder_ = recorder;
}

void Timeline::logEvent(const ScriptEvent& e) {
    if (e.refresh < silentUntil_) return;  // re-played unseen: the log has it
    log_.push_back(e);
    if (recorder_) recorder_->record(e);
}

// Returns false for a refresh that is only re-run on the way to a landing, true for one the player
// sees. At the landing itself the sound comes back and beforeRefresh is left out.
bool Timeline::refreshBegins(Machine&, std::int64_t refresh) {
    if (refresh < silentUntil_) {
        // Re-run unseen: the log gives its keys, the autopilot follows.
        while (replayAt_ < log_.size() && log_[replayAt_].refresh <= refresh) {
            const ScriptEvent& e = log_[replayAt_++];
            // Input belongs to its own refresh only; an event from an earlier one is passed over,
            // not applied late.
            if (e.refresh < refresh) continue;
            if (e.kind == ScriptEvent::Kind::Hold) machine_.keyboard().setShiftState(e.shiftState);
            else if (e.kind == ScriptEvent::Kind::Type) machine_.keyboard().type(e.key);
            else if (e.kind == ScriptEvent::Kind::End) machine_.requestEnd();
        }
        if (autopilot_) autopilot_->follow(refresh);
        return false;
    }
    const bool landed = silentUntil_ >= 0;
    if (landed) {
        silentUntil_ = -1;
        if (sound_) sound_->setHeard(!quiet_);
    }
    // Left out on landing because a held rewind would jump again at once, and no refresh would
    // ever be shown between two jumps. It comes before the keyframe, so a jump asked here leaves
    // no snapshot of the refresh it abandons.
    if (!landed && beforeRefresh) beforeRefresh(refresh);
    takeKeyframe(refresh);
    // The keyframe of refresh 0 has just been taken, and load needs it as its base. The state is
    // moved out first: load leaves by a throw, and a state still waiting would be loaded again if
    // the landing is at refresh 0.
    if (atStart_ && refresh == 0) {
        SavedState state = std::move(*atStart_);
        atStart_.reset();
        load(state);
    }
    // Marked here and not when the jump is made, so that the event carries the refresh landed on.
    if (markOnLanding_) {
        markOnLanding_ = false;
        markAssisted();
    }
    return true;
}

// Called after the script and the autopilot have had their turn, so an end that they ask for is
// logged in the same refresh. The log gets one End at most, however many refreshes pass before the
// game stops.
void Timeline::afterInput(std::int64_t refresh) {
    if (!machine_.endRequested()) return;
    for (auto it = log_.rbegin(); it != log_.rend(); ++it)
        if (it->kind == ScriptEvent::Kind::End) return;
    ScriptEvent e;
    e.refresh = refresh;
    e.kind = ScriptEvent::Kind::End;
    logEvent(e);
}

void Timeline::takeKeyframe(std::int64_t refresh) {
    // A snapshot holds no call stack, so one is only of use where resumeProgram can enter the game
    // again; elsewhere the keyframe waits for a later refresh.
    const ProgramPoint at = game_.position;
    const bool resumable =
        at == ProgramPoint::Attract || at == ProgramPoint::Tick || (at == ProgramPoint::Start && refresh == 0);
    if (!resumable) return;
    // After a seek back in a replay the last keyframe lies ahead, the difference is negative and
    // nothing is added, which keeps the list in rising order.
    if (!keyframes_.empty() && refresh - keyframes_.back().refresh < setup_.keyframeInterval) return;
    Keyframe k;
    k.refresh = refresh;
    k.machine = machine_.state();
    k.game = game_.snapshot();
    if (sound_) k.sound = sound_->state();
    if (autopilot_) k.mind = mindBytes(autopilot_->mind());
    keyframes_.push_back(std::move(k));
    // Those older than the window go; refresh 0's stays for a jump further
    // back, and with a sparse interval the first of each interval stays too.
    const std::int64_t sparse = setup_.sparseInterval;
    // Index 0 is never looked at and the newest is never removed. With a sparse interval of 2100,
    // an old keyframe at 2090 after the one at 0 goes (both in interval 0), one at 2110 stays
    // (interval 1), and one at 2180 after it goes again.
    std::size_t i = 1;
    while (i + 1 < keyframes_.size() && keyframes_[i].refresh < refresh - setup_.keepRefreshes) {
        if (sparse > 0 && keyframes_[i].refresh / sparse != keyframes_[i - 1].refresh / sparse) ++i;
        else keyframes_.erase(keyframes_.begin() + std::ptrdiff_t(i));
    }
}

// The oldest refresh that can be reached without a long re-run. Keyframe 0 is passed over because
// it is kept however old it is: with keyframes at 0, 6000 and 6070 the reach is 6000.
std::int64_t Timeline::reach() const { return keyframes_.size() > 1 ? keyframes_[1].refresh : 0; }

RecordingHeader Timeline::header() const {
    RecordingHeader h;
    h.program = std::string(programVersion());
    h.seed = machine_.seedUsed();
    h.clockHundredths = machine_.config().startHundredths;
    h.highScore = game_.startingHighScore;
    h.assisted = assisted_;
    return h;
}

// Does not return: jumpTo throws. Going back 80 from refresh 50 lands at 0.
void Timeline::rewind(std::int64_t refreshes) { jumpTo(std::max<std::int64_t>(0, machine_.refresh() - refreshes)); }

// Abandons what came after the target: its input leaves the log, since the player gives new input
// from there. With keyframes at 0, 70 and 140 and a target of 100, the one at 140 goes and
// refreshes 70 to 99 are re-run. Everything must be in place before the throw, as nothing here
// runs after it.
void Timeline::jumpTo(std::int64_t target) {
    std::erase_if(log_, [target](const ScriptEvent& e) { return e.refresh >= target; });
    while (keyframes_.size() > 1 && keyframes_.back().refresh > target) keyframes_.pop_back();
    if (keyframes_.empty()) throw std::logic_error("a jump in time before refresh 0 began");
    pending_ = Pending{keyframes_.size() - 1, target};
    assisted_ = true;
    if (captures_) captures_->rewound(target);
    throw TimeJump{};
}

// Prepares a landing without throwing, so that Session::run can use it when the program has
// already returned. Unlike jumpTo it does not mark the run as assisted, and the log becomes what
// the recording played before the target.
void Timeline::aimAt(std::int64_t target, std::vector<ScriptEvent> played) {
    log_ = std::move(played);
    if (keyframes_.empty()) throw std::logic_error("a seek before refresh 0 began");
    // The recording's future is its own: the keyframes ahead stay, for a seek on.
    std::size_t from = keyframes_.size() - 1;
    while (from > 0 && keyframes_[from].refresh > target) --from;
    pending_ = Pending{from, target, false};
    // Back, the captures take back what follows; on, a trace skips what was run unseen.
    if (captures_) captures_->rewound(std::min(target, machine_.refresh()));
    if (recorder_) recorder_->replaceWith(keyframes_.front().game.startingHighScore, log_);
}

void Timeline::seek(std::int64_t target, std::vector<ScriptEvent> played) {
    aimAt(target, std::move(played));
    throw TimeJump{};
}

// For when the player takes over a replay: keyframes further on show the recording's future, which
// no longer happens. Left in the list, they would also keep takeKeyframe from adding new ones.
void Timeline::forgetAhead() {
    const std::int64_t now = machine_.refresh();
    while (keyframes_.size() > 1 && keyframes_.back().refresh > now) keyframes_.pop_back();
}

void Timeline::setQuiet(bool quiet) {
    quiet_ = quiet;
    // During an unseen re-run the wish is only remembered; refreshBegins applies it on landing.
    if (sound_ && silentUntil_ < 0) sound_->setHeard(!quiet);
}

// The second half of a jump, to be called once the TimeJump has been caught and before the program
// is resumed. It restores the keyframe and sets how far to run unseen.
void Timeline::land() {
    if (!pending_) throw std::logic_error("a landing without a jump");
    const Pending p = *pending_;
    // Emptied first, so that one jump lands once.
    pending_.reset();
    const Keyframe& k = keyframes_[p.keyframe];
    machine_.restore(k.machine);
    game_.restore(k.game);
    if (sound_ && !k.sound.empty()) sound_->restore(k.sound);
    if (autopilot_ && k.mind) autopilot_->setMind(mindOf(*k.mind));
    silentUntil_ = p.target;
    // The restored state already contains the effect of input from before the keyframe, so the
    // re-run starts at the first event of the keyframe's own refresh.
    replayAt_ = 0;
    while (replayAt_ < log_.size() && log_[replayAt_].refresh < k.refresh) ++replayAt_;
    if (sound_ && (k.refresh < p.target || quiet_)) sound_->setHeard(false);
    markOnLanding_ = p.assists;
    // Last, since the refresh taken up again depends on silentUntil_, replayAt_ and
    // markOnLanding_.
    machine_.resumeRefresh();
}

// Nothing means failure, already reported; otherwise the result is the store's note, which may be
// empty.
std::optional<std::string> Timeline::saveStateAs(const std::string& name) {
    if (!setup_.states) {
        report("state " + name + ": not saved: there is no states folder (no home folder)");
        return std::nullopt;
    }
    const std::int64_t refresh = machine_.refresh();
    const Keyframe* last = nullptr;
    // The keyframes rise in order, so the last match is the nearest. Those ahead, kept while a
    // replay is watched, must not be saved.
    for (const auto& k : keyframes_)
        if (k.refresh <= refresh) last = &k;
    if (!last) {
        report(setup_.states->where(name) + ": not saved: the run has not begun");
        return std::nullopt;
    }
    std::vector<ScriptEvent> events;
    // Strictly earlier: the input of the refresh now beginning belongs to whoever plays on from
    // the state.
    for (const auto& e : log_)
        if (e.refresh < refresh) events.push_back(e);
    std::string note;
    if (!setup_.states->write(name, stateFileBytes(header(), events, refresh, *last), note)) {
        report(note);
        return std::nullopt;
    }
    return note;
}

void Timeline::saveState(const std::string& name) { saveStateAs(name); }

// Returns only if nothing was loaded, with the reason reported and the run unchanged; on success
// load throws TimeJump. A caller can therefore treat the line after the call as its failure path.
void Timeline::loadState(const std::string& name) {
    if (!setup_.states) {
        report("state " + name + ": not loaded: there is no states folder (no home folder)");
        return;
    }
    const std::string where = setup_.states->where(name);
    std::string why;
    const std::optional<std::string> bytes = setup_.states->read(name, why);
    if (!bytes) {
        report(where + ": cannot read: " + why + "; nothing was loaded");
        return;
    }
    if (const std::optional<SavedState> state = parseStateOrSay(*bytes, where)) load(*state);
}

// Replaces this run's history by the state's and jumps to its refresh. With a snapshot of 4970 in
// a state of refresh 5000, refreshes 4970 to 4999 are re-run; without one, 0 to 4999.
void Timeline::load(const SavedState& state) {
    if (keyframes_.empty()) throw std::logic_error("a state loaded before refresh 0 began");
    // Refresh 0 of the state's run: this run's, with the state's seed, clock and high score.
    Keyframe start = keyframes_.front();
    start.machine.seeded = state.recording.seed.has_value();
    start.machine.seed = state.recording.seed.value_or(0);
    start.machine.startHundredths = state.recording.clockHundredths.value_or(start.machine.startHundredths);
    start.game.startingHighScore = state.recording.highScore.value_or(0);
    keyframes_.clear();
    keyframes_.push_back(std::move(start));
    // One of refresh 0 is left out, as `start` already stands for it.
    if (state.keyframe && state.keyframe->refresh > 0) keyframes_.push_back(*state.keyframe);
    log_ = state.recording.events;
    if (captures_) captures_->rewound(std::min(state.refresh, machine_.refresh()));
    if (recorder_) recorder_->replaceWith(keyframes_.front().game.startingHighScore, log_);
    pending_ = Pending{keyframes_.size() - 1, state.refresh};
    assisted_ = true;
    throw TimeJump{};
}

void Timeline::markAssisted() {
    assisted_ = true;
    const std::int64_t refresh = machine_.refresh();
    // A second mark in the same refresh adds nothing, and onAssisted is not called again for it.
    if (!log_.empty() && log_.back().kind == ScriptEvent::Kind::Assisted && log_.back().refresh == refresh) return;
    ScriptEvent e;
    e.refresh = refresh;
    e.kind = ScriptEvent::Kind::Assisted;
    logEvent(e);
    if (onAssisted) onAssisted();
}

}  // namespace retrace
