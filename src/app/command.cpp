// SPDX-License-Identifier: GPL-2.0-or-later
// From the command line to a run: the options, what they print instead of
// a run, the settings file under them, and --write-config.
#include <cerrno>
#include <filesystem>
#include <iostream>

#include "app/key_names.hpp"
#include "app/run.hpp"
#include "app/signals.hpp"
#include "capture/atomic_write.hpp"
#include "cli/command_line.hpp"
#include "cli/manpage.hpp"
#include "cli/settings_file.hpp"
#include "cli/text_lines.hpp"
#include "failure/failure.hpp"
#include "tools/icon.hpp"

namespace retrace {

namespace {

// What an option prints instead of a run.
int printText(const std::string& text) {
    std::cout << text << std::flush;
    if (!std::cout) {
        report("cannot write to the standard output");
        return EXIT_FAILED;
    }
    return EXIT_NORMAL;
}

// The settings file under the command line: the file named with --config,
// else the default one if it exists (a headless run reads none, unless it
// writes one).
struct SettingsFileChoice {
    std::optional<std::string> path;  // the file to read and to write
    bool named = false;               // named with --config
    bool read = false;                // it was there and has been read
};

// Reads the settings file onto `settings`; throws a Refusal when it cannot be used.
void readSettingsFile(const Settings& commandLine, const BindingNames& names, Settings& settings,
                      SettingsFileChoice& file) {
    file.named = commandLine.configPath.has_value();
    file.path = commandLine.configPath;
    const bool writing = commandLine.task == Task::WriteConfig;
    if (!file.path && !commandLine.noConfig && (!commandLine.headless || writing)) file.path = defaultConfigPath();
    if (!file.path || commandLine.noConfig) return;
    std::error_code ec;
    const auto status = std::filesystem::status(*file.path, ec);
    // A file that is not there is no settings at all, unless it was named
    // to be read; one named to be written need not exist yet.
    if (status.type() == std::filesystem::file_type::not_found && (!file.named || writing)) return;
    SettingTarget target{settings, names};
    // Its warnings begin with the file and line, as its refusals do.
    applySettingsFile(*file.path, target, [](const std::string& warning) { report(warning, MessageForm::AsIs); });
    file.read = true;
}

// The settings given on the command line that this run has no use for.
void warnUnused(const Settings& settings, const std::vector<GivenSetting>& given) {
    for (const std::string& warning : settingsWithoutEffect(settings, given)) report(warning);
}

// The settings file's text as it stands, for a rewrite that keeps its comments.
std::string currentText(const std::string& path) {
    std::string text;
    bool first = true;
    readLines(path, [&](std::string_view line, int) {
        if (!first) text += '\n';
        text.append(line);
        first = false;
    });
    return text;
}

// --write-config: a new default file is created and never replaced; a file
// named with --config is rewritten with its comments and unknown keys kept.
// Throws a Refusal when it cannot be written.
int writeSettings(const Settings& settings, const SettingsFileChoice& file) {
    if (!file.path)
        throw Refusal("no home folder to put the settings in; name a file with --config FILE", MessageForm::Usage);
    const std::string& path = *file.path;
    std::string text;
    bool replace = false;
    if (file.named && file.read) {
        text = updatedSettingsText(currentText(path), settings);
        replace = true;
    } else {
        text = settingsText(settings);
        replace = file.named;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) throw Refusal(folder.string() + ": " + ec.message());
    }
    AtomicWriteOptions options;
    options.newFileMode = 0644;
    options.replace = replace;
    if (auto failure = writeFileAtomically(path, text, options)) {
        if (failure->error == EEXIST)
            throw Refusal(path + ": exists already; edit it, remove it first, or rewrite it with --config " + path +
                          " --write-config");
        throw Refusal(failure->message);
    }
    std::cout << "retrace: settings written to " << path << std::endl;
    return EXIT_NORMAL;
}

// The command line's task; throws a Refusal when it cannot be done.
int runCommand(std::span<const std::string> args) {
    const SdlBindingNames names;
    std::vector<GivenSetting> given;
    const Settings commandLine = parseCommandLine(args, names, {}, &given);
    switch (commandLine.task) {
    case Task::Help:
        return printText(usageText());
    case Task::Version:
        return printText(versionText());
    case Task::ManPage:
        return printText(manPageText());
    case Task::BashCompletion:
        return printText(bashCompletionText());
    case Task::ListKeys:
        return printText(names.listing());
    case Task::RenderIcon:
        ignoreWriteSignals();
        if (auto failure = writeIconPng(commandLine.renderIcon->path, renderIcon(commandLine.renderIcon->size)))
            throw Refusal(failure->message);
        return EXIT_NORMAL;
    case Task::Run:
    case Task::WriteConfig:
        break;
    }
    if (commandLine.configPath && commandLine.noConfig)
        throw Refusal("--config and --no-config contradict each other; use one of them", MessageForm::Usage);

    Settings fromFile;
    SettingsFileChoice file;
    readSettingsFile(commandLine, names, fromFile, file);
    // The command line again, over the file: it parsed once, so it parses now.
    const Settings settings = parseCommandLine(args, names, std::move(fromFile));
    warnUnused(settings, given);

    if (settings.task == Task::WriteConfig) return writeSettings(settings, file);
    return runRetrace(settings, nullptr, file.read ? file.path : std::nullopt);
}

}  // namespace

int runCommandLine(std::span<const std::string> args) {
    try {
        return runCommand(args);
    } catch (const Refusal& refusal) {
        report(refusal);
        return refusal.status();
    }
}

}  // namespace retrace
