// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/run_checks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "capture/high_score_file.hpp"
#include "capture/output_path.hpp"
#include "capture/video_format.hpp"
#include "failure/failure.hpp"

namespace retrace {

namespace {

// A file the run reads or writes, and the option that names it.
struct NamedFile {
    std::string option;  // "--trace t.jsonl", "--state 5:s.json"
    std::string path;
    bool output = true;
    // Refused when it cannot be written; the best score's file is not: it
    // says so itself, and the run goes on.
    bool mustBeWritable = true;
};

std::vector<NamedFile> filesOf(const Settings& s, const std::optional<std::string>& settingsFile,
                               const std::optional<std::string>& highScorePath) {
    std::vector<NamedFile> files;
    auto output = [&files](const std::string& option, const std::optional<std::string>& path) {
        if (path) files.push_back({option + " " + *path, *path, true});
    };
    auto dump = [&files](const std::string& option, const RefreshFile& f) {
        files.push_back({option + " " + std::to_string(f.refresh) + ":" + f.path, f.path, true});
    };
    if (settingsFile)
        files.push_back(
            {s.configPath ? "--config " + *settingsFile : "the settings file " + *settingsFile, *settingsFile, false});
    if (s.inputPath) files.push_back({"--input " + *s.inputPath, *s.inputPath, false});
    if (s.replayPath) files.push_back({"--replay " + *s.replayPath, *s.replayPath, false});
    output("--record", s.recordPath);
    output("--trace", s.tracePath);
    for (const auto& f : s.states) dump("--state", f);
    for (const auto& f : s.screenshots) dump("--screenshot", f);
    output("--wav", s.sound.wavPath);
    output("--dro", s.sound.droPath);
    output("--opl-log", s.sound.oplLogPath);
    output("--video", s.video.path);
    if (highScorePath)
        files.push_back(
            {s.highScoreFile ? "--high-score-file " + *highScorePath : "the best-score file " + *highScorePath,
             *highScorePath, true, false});
    return files;
}

// What makes two names the same file: the device and inode of a file that
// exists, the normalised path of one that does not yet, where the symbolic
// links on the way lead (a dangling link names the file it will make).
// Devices (/dev/null) have none: writing two streams into one is the usual
// way to drop them.
std::optional<std::string> identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return std::nullopt;
        return "inode " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    const std::string target = finalLinkTarget(path);
    std::error_code ec;
    const auto normal = std::filesystem::weakly_canonical(std::filesystem::absolute(target, ec), ec);
    return "path " + (ec ? std::filesystem::path(target).lexically_normal().string() : normal.string());
}

// The options that name files, as the usage form says them.
[[noreturn]] void refuseUsage(const std::string& what) { throw Refusal(what, MessageForm::Usage); }

void checkFiles(const Settings& settings, const std::optional<std::string>& settingsFile,
                const std::optional<std::string>& highScorePath) {
    const std::vector<NamedFile> files = filesOf(settings, settingsFile, highScorePath);
    for (const NamedFile& f : files)
        if (f.output && f.mustBeWritable)
            if (auto problem = outputPathProblem(f.path)) throw Refusal(*problem);
    std::vector<std::optional<std::string>> identities;
    identities.reserve(files.size());
    for (const NamedFile& f : files) identities.push_back(identityOf(f.path));
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (identities[i] && identities[i] == identities[j] && (files[i].output || files[j].output))
                refuseUsage(files[i].option + " and " + files[j].option +
                            " name the same file; give each output a file of its own");
}

// The best score's file: the one --high-score-file names, in any run; else
// the default one, in a window played from the keyboard (unless
// keep-high-score is off), so that scripted and headless runs stay the same
// from one run to the next.
std::optional<std::string> highScorePathOf(const Settings& s) {
    if (s.highScoreFile) return s.highScoreFile;
    const bool played = !s.headless && !s.inputPath && !s.replayPath && !s.autoplay;
    if (played && s.window.keepHighScore) return defaultHighScorePath();
    return std::nullopt;
}

}  // namespace

RunPlan planRun(const Settings& settings, const std::optional<std::string>& settingsFile) {
    RunPlan plan;
    // The script first: its seed and clock count unless the command line gives them.
    std::optional<InputScript> script;
    if (settings.inputPath) script = loadScript(*settings.inputPath);
    if (settings.autoplay && script) refuseUsage("--autoplay and --input both give the keys; use one of them");
    if (settings.replayPath) {
        if (settings.inputPath || settings.autoplay)
            refuseUsage(std::string("--replay and ") + (settings.autoplay ? "--autoplay" : "--input") +
                        " both give the keys; use one of them");
        if (settings.headless)
            refuseUsage("--replay shows a recording in the window; --headless --input FILE replays it without one");
        if (settings.loadStatePath) refuseUsage("--replay and --load-state both say where the run starts; use one");
        script = loadScript(*settings.replayPath);
        // A recording holds what reached the keyboard; a script's travels in time are not watched.
        for (const ScriptEvent& e : script->events)
            if (e.kind == ScriptEvent::Kind::Rewind || e.kind == ScriptEvent::Kind::SaveState ||
                e.kind == ScriptEvent::Kind::LoadState)
                throw Refusal(*settings.replayPath + ": refresh " + std::to_string(e.refresh) +
                              ": a recording to watch holds no rewind, save-state or load-state; --input " +
                              *settings.replayPath + " plays it");
    }
    if (settings.headless && !settings.refreshes && !(script && script->endsProgram()))
        throw Refusal("headless needs --refreshes N or an --input script that ends the program");
    if (settings.refreshes) {
        auto reached = [&](const char* option, const RefreshFile& f) {
            if (f.refresh >= *settings.refreshes)
                refuseUsage(std::string(option) + " " + std::to_string(f.refresh) + ":" + f.path + ": refresh " +
                            std::to_string(f.refresh) + " is never run (--refreshes " +
                            std::to_string(*settings.refreshes) + " runs refreshes 0.." +
                            std::to_string(*settings.refreshes - 1) + ")");
        };
        for (const auto& f : settings.screenshots) reached("--screenshot", f);
        for (const auto& f : settings.states) reached("--state", f);
    }
    if (settings.video.path) videoFormatFor(*settings.video.path, settings.video.codec, settings.video.scale);
    plan.highScorePath = highScorePathOf(settings);
    checkFiles(settings, settingsFile, plan.highScorePath);
    plan.expectedRefreshes = settings.refreshes;
    if (script && script->endsProgram() && !script->events.empty() &&
        (!plan.expectedRefreshes || script->events.back().refresh < *plan.expectedRefreshes))
        plan.expectedRefreshes = script->events.back().refresh + 1;
    plan.session = sessionSetupFor(settings, std::move(script));
    if (auto folder = defaultStatesFolder()) plan.session.states = statesInFolder(std::move(*folder));
    if (settings.loadStatePath) plan.session.startState = loadStateFile(*settings.loadStatePath);
    return plan;
}

}  // namespace retrace
