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
#include "capture/output_path.hpp"
#include "cli/command_line.hpp"
#include "cli/manpage.hpp"
#include "cli/settings_file.hpp"
#include "cli/text_lines.hpp"
#include "tools/icon.hpp"

namespace retrace {

void usageProblem(const std::string& text) {
    reportProblem(text);
    std::cerr << "Try 'retrace --help'." << std::endl;
}

namespace {

// What an option prints instead of a run.
int printText(const std::string& text) {
    std::cout << text << std::flush;
    if (!std::cout) {
        reportProblem("cannot write to the standard output");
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

// Reads the settings file onto `settings`; false when it cannot be used
// (the reason has been reported).
bool readSettingsFile(const Settings& commandLine, const BindingNames& names, Settings& settings,
                      SettingsFileChoice& file) {
    file.named = commandLine.configPath.has_value();
    file.path = commandLine.configPath;
    const bool writing = commandLine.task == Task::WriteConfig;
    if (!file.path && !commandLine.noConfig && (!commandLine.headless || writing)) file.path = defaultConfigPath();
    if (!file.path || commandLine.noConfig) return true;
    std::error_code ec;
    const auto status = std::filesystem::status(*file.path, ec);
    // A file that is not there is no settings at all, unless it was named
    // to be read; one named to be written need not exist yet.
    if (status.type() == std::filesystem::file_type::not_found && (!file.named || writing)) return true;
    SettingTarget target{settings, names};
    try {
        applySettingsFile(*file.path, target, [](const std::string& warning) { std::cerr << warning << std::endl; });
    } catch (const SettingsFileError& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
    file.read = true;
    return true;
}

// The settings given on the command line that this run has no use for.
void warnUnused(const Settings& settings, const std::vector<GivenSetting>& given) {
    for (const GivenSetting& g : given) {
        if (settings.task == Task::WriteConfig && g.row->scope == SettingScope::Run && g.row->key.empty())
            reportProblem("warning: " + g.as + " has no effect with --write-config (it writes the settings and exits)");
        else if (settings.task == Task::Run && settings.headless && g.row->scope == SettingScope::Window)
            reportProblem("warning: " + g.as + " has no effect with --headless (there is no window)");
    }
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
int writeSettings(const Settings& settings, const SettingsFileChoice& file) {
    if (!file.path) {
        usageProblem("no home folder to put the settings in; name a file with --config FILE");
        return EXIT_USAGE;
    }
    const std::string& path = *file.path;
    try {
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
            if (ec) throw SettingsFileError(folder.string() + ": " + ec.message());
        }
        AtomicWriteOptions options;
        options.newFileMode = 0644;
        options.replace = replace;
        if (auto failure = writeFileAtomically(path, text, options)) {
            if (failure->error == EEXIST)
                reportProblem(path + ": exists already; edit it, remove it first, or rewrite it with --config " + path +
                              " --write-config");
            else reportProblem(failure->message);
            return EXIT_USAGE;
        }
    } catch (const SettingsFileError& e) {
        reportProblem(e.what());
        return EXIT_USAGE;
    } catch (const TextReadError& e) {
        reportProblem(e.what());
        return EXIT_USAGE;
    }
    std::cout << "retrace: settings written to " << path << std::endl;
    return EXIT_NORMAL;
}

}  // namespace

int runCommandLine(std::span<const std::string> args) {
    const SdlBindingNames names;
    Settings commandLine;
    std::vector<GivenSetting> given;
    try {
        commandLine = parseCommandLine(args, names, {}, &given);
    } catch (const OptionError& e) {
        usageProblem(e.what());
        return EXIT_USAGE;
    }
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
    case Task::RenderIcon: {
        ignoreWriteSignals();
        std::string error;
        if (!writeIconPng(commandLine.renderIcon->path, renderIcon(commandLine.renderIcon->size), &error)) {
            reportProblem(error);
            return EXIT_USAGE;
        }
        return EXIT_NORMAL;
    }
    case Task::Run:
    case Task::WriteConfig:
        break;
    }
    if (commandLine.configPath && commandLine.noConfig) {
        usageProblem("--config and --no-config contradict each other; use one of them");
        return EXIT_USAGE;
    }

    Settings fromFile;
    SettingsFileChoice file;
    if (!readSettingsFile(commandLine, names, fromFile, file)) return EXIT_USAGE;
    // The command line again, over the file: it parsed once, so it parses now.
    const Settings settings = parseCommandLine(args, names, std::move(fromFile));
    warnUnused(settings, given);

    if (settings.task == Task::WriteConfig) return writeSettings(settings, file);
    return runRetrace(settings, nullptr, file.read ? file.path : std::nullopt);
}

}  // namespace retrace
