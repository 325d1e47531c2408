// SPDX-License-Identifier: GPL-2.0-or-later
// The installed program: `cmake --install` into a throwaway prefix, the
// menu entry, AppStream file, manual page, completion and icons checked
// with the tools a distribution uses, and the Debian package `cpack`
// makes, unpacked and run.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command_line.hpp"
#include "cli/manpage.hpp"
#include "cli/setting_table.hpp"
#include "support/app_run.hpp"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Installs and packages the build through shell commands, then inspects the results. run() passes
// a line to the shell and returns its exit status and output, and the tests build on it for cmake,
// cpack, the validators and the program itself. The Installed fixture installs once into a
// temporary prefix that its tests share and only read, while the Package test makes and unpacks
// its own .deb elsewhere. Many expected texts come from the program's own functions and setting
// table, so an installed file that differs from them fails.
struct Command {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// Runs a shell command line.
Command run(const std::string& command) {
    Command result;
    // The deleter closes the pipe if an exception, say from a failed append, leaves the function
    // early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) result.output.append(buffer.data(), n);
    // release() gives up ownership so that the deleter does not close the pipe a second time; the
    // explicit pclose() is needed for its status.
    const int status = pclose(pipe.release());
    // pclose() returns a wait status, not an exit code: an exit with 3 arrives as 768 on Linux and
    // is decoded to 3. An end by a signal stays -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep the shell from splitting or expanding the path, which must itself hold no
// single quote.
std::string quotedPath(const fs::path& p) { return "'" + p.string() + "'"; }

// "command -v" is part of the shell, so the check needs no further tool.
bool haveTool(const char* name) { return run(std::string("command -v ") + name + " >/dev/null").status == 0; }

// GTEST_FAIL() returns from the calling function, so this works only in one returning void, such
// as a test body. A missing tool fails the test instead of skipping it.
#define REQUIRE_TOOL(name, package) \
    if (!haveTool(name))            \
    GTEST_FAIL() << name << " is missing: install Debian's " << package << " (scripts/install-deps.sh --test)"

// The program's folder is taken as the build tree: cmake --install and CPackConfig.cmake are both
// looked for there.
const fs::path BUILD_DIR = fs::path(RETRACE_BINARY).parent_path();

// One install for the whole suite.
class Installed : public ::testing::Test {
protected:
    // Only records the outcome. SetUp() asserts it before each test, so a failed install is
    // reported with cmake's output and the test body does not run.
    static void SetUpTestSuite() {
        prefixDir_ = new TempDir;
        installed_ = run("cmake --install " + quotedPath(BUILD_DIR) + " --prefix " + quotedPath(prefixDir_->path()));
    }
    static void TearDownTestSuite() {
        delete prefixDir_;
        prefixDir_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installed_.status, 0) << installed_.output; }
    static fs::path prefix() { return prefixDir_->path(); }

    // Static, since gtest makes a new fixture object for each test. The pointer lets the folder
    // live exactly from SetUpTestSuite() to TearDownTestSuite().
    static inline TempDir* prefixDir_ = nullptr;
    static inline Command installed_;
};

TEST_F(Installed, EveryFileIsInItsPlace) {
    for (const char* file :
         {"bin/retrace", "share/applications/retrace.desktop", "share/metainfo/retrace.metainfo.xml",
          "share/man/man6/retrace.6", "share/bash-completion/completions/retrace",
          "share/icons/hicolor/16x16/apps/retrace.png", "share/icons/hicolor/32x32/apps/retrace.png",
          "share/icons/hicolor/48x48/apps/retrace.png", "share/icons/hicolor/128x128/apps/retrace.png"})
        EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
    auto help = run(quotedPath(prefix() / "bin/retrace") + " --help");
    EXPECT_EQ(help.status, 0);
    // The output includes stderr, so equality also means that nothing was printed there.
    EXPECT_EQ(help.output, usageText());
}

TEST_F(Installed, MenuEntryAndAppStreamFilePassTheirValidators) {
    REQUIRE_TOOL("desktop-file-validate", "desktop-file-utils");
    REQUIRE_TOOL("appstreamcli", "appstream");
    const fs::path desktop = prefix() / "share/applications/retrace.desktop";
    auto entry = run("desktop-file-validate " + quotedPath(desktop));
    EXPECT_EQ(entry.status, 0) << entry.output;
    EXPECT_EQ(entry.output, "");  // not even a hint
    const std::string text = test::readFile(desktop.string());
    // The newlines on both sides make these matches of whole lines: "TryExec=retrace" or
    // "Exec=retrace --keys" would not pass for the Exec line.
    EXPECT_NE(text.find("\nCategories=Game;ArcadeGame;\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=retrace\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=retrace\n"), std::string::npos);

    auto meta = run("appstreamcli validate --no-net --pedantic " +
                    quotedPath(prefix() / "share/metainfo/retrace.metainfo.xml"));
    EXPECT_EQ(meta.status, 0) << meta.output;
    EXPECT_NE(meta.output.find("Validation was successful"), std::string::npos) << meta.output;
}

TEST_F(Installed, ManualPageRendersWithoutWarningsAndListsEveryOption) {
    REQUIRE_TOOL("man", "man-db");
    auto page = run("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " +
                    quotedPath(prefix() / "share/man/man6/retrace.6") + " 2>&1 >/dev/null");
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(page.output, "");  // groff's warnings
    // The wide page keeps a help text on one line; wrapped at 80 columns it would not be found by
    // the plain search below.
    auto text = run("LC_ALL=C MANWIDTH=200 man -l " + quotedPath(prefix() / "share/man/man6/retrace.6"));
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.output.find("RETRACE(6)"), std::string::npos);
    for (const SettingSpec& option : settingTable()) {
        // A setting without a flag cannot be given as an option, so the page needs no entry for
        // it.
        if (option.flag.empty()) continue;
        std::string entry = std::string(option.flag) + (option.takesValue() ? " " + std::string(option.values) : "");
        // The tag starts its line; the text follows it there or below.
        const auto at = text.output.find("\n       " + entry);
        ASSERT_NE(at, std::string::npos) << entry;
        // The match begins at the newline, so 8 skips it and the seven spaces of indent; for an
        // entry of 6 characters this is at + 14. Looking at the next character keeps an option
        // from being found as the start of a longer one.
        const char after = text.output[at + 8 + entry.size()];
        EXPECT_TRUE(after == ' ' || after == '\n') << entry;
        EXPECT_NE(text.output.find(std::string(option.optionHelp())), std::string::npos) << option.optionHelp();
    }
    EXPECT_EQ(test::readFile((prefix() / "share/man/man6/retrace.6").string()), manPageText());
}

TEST_F(Installed, BashCompletesOptionsAndTheirValues) {
    const fs::path script = prefix() / "share/bash-completion/completions/retrace";
    EXPECT_EQ(test::readFile(script.string()), bashCompletionText());
    TempDir dir;
    // The driver loads the script named first and treats the remaining arguments as the command
    // line. For "retrace --ke" there are two words, so COMP_CWORD is 1. The replies come back
    // joined by spaces.
    const std::string driver = dir.file("complete.sh");
    // The words as bash's completion gives them, the last one being completed.
    test::writeFile(driver,
                    "source \"$1\"; shift\n"
                    "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
                    "_retrace\n"
                    "echo \"${COMPREPLY[*]}\"\n");
    auto complete = [&](const std::string& words) {
        return run("bash " + quotedPath(driver) + " " + quotedPath(script) + " " + words).output;
    };
    EXPECT_EQ(complete("retrace --ke"), "--keys\n");
    EXPECT_EQ(complete("retrace --no-"), "--no-aspect --no-focus-pause --no-sound --no-config\n");
    EXPECT_EQ(complete("retrace --keys ''"), "original arrows\n");
    // Bash treats "=" as a word break, so the option, the sign and the value reach the function as
    // three words.
    EXPECT_EQ(complete("retrace --opl = d"), "dosbox\n");  // --opl=d
    EXPECT_EQ(complete("retrace --set bind.f"), "bind.fire=\n");
    // No values are offered for a seed, so the reply is empty and only echo's newline remains.
    EXPECT_EQ(complete("retrace --seed ''"), "\n");
    EXPECT_EQ(complete("retrace --config " + quotedPath(prefix() / "share/man/man6/retr")),
              (prefix() / "share/man/man6/retrace.6").string() + "\n");
    std::string every;
    for (const SettingSpec& option : settingTable())
        if (!option.flag.empty()) every += (every.empty() ? "" : " ") + std::string(option.flag);
    // An empty word matches every flag, and the replies must keep the table's order.
    EXPECT_EQ(complete("retrace ''"), every + "\n");
}

// A PNG as RGBA pixels.
struct Rgba {
    png_uint_32 width = 0, height = 0;
    int colourType = -1;
    std::vector<png_byte> pixels;
};

// A file that cannot be opened or parsed gives size 0 and colour type -1; one that fails while
// decoding keeps its size but has no pixels. The caller's assertions on size catch both.
Rgba readRgba(const fs::path& path) {
    Rgba image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    image.width = png.width;
    image.height = png.height;
    // Must come before png.format is overwritten, as it describes the file only until then. 6 is
    // PNG's number for RGB with alpha; an image lacking either flag is reported as 0.
    image.colourType = (png.format & PNG_FORMAT_FLAG_ALPHA) && (png.format & PNG_FORMAT_FLAG_COLOR) ? 6 : 0;
    png.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format just set: four bytes a pixel, so 1024 for a 16x16 icon.
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) image.pixels.clear();
    return image;
}

TEST_F(Installed, IconsAreTheGamesAlienCentredOnTransparentSquares) {
    for (int size : {16, 32, 48, 128}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        Rgba icon = readRgba(prefix() / "share/icons/hicolor" / dir / "apps/retrace.png");
        ASSERT_EQ(icon.width, png_uint_32(size)) << dir;
        ASSERT_EQ(icon.height, png_uint_32(size)) << dir;
        EXPECT_EQ(icon.colourType, 6) << dir;
        ASSERT_EQ(icon.pixels.size(), std::size_t(size) * size * 4);
        // Opaque pixels in one colour, inside a box centred in the square.
        int left = size, right = -1, top = size, bottom = -1;
        // The bounds start inside out, so the first visible pixel sets all four. With none, right
        // stays -1 and the assertion after the loop reports an empty icon.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const png_byte* p = &icon.pixels[(std::size_t(y) * size + x) * 4];
                if (p[3] == 0) continue;
                // Every visible pixel must be fully opaque, so softened edges fail.
                EXPECT_EQ(p[3], 255);
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        ASSERT_GE(right, 0) << dir << " is empty";
        // Compares the left and right margins. At size 16, a box from column 1 to 13 has margins
        // of 1 and 2 and passes; an odd width cannot be centred exactly in an even square.
        EXPECT_LE(std::abs(left - (size - 1 - right)), 1) << dir;
        EXPECT_LE(std::abs(top - (size - 1 - bottom)), 2) << dir;
        EXPECT_GE(right - left + 1, size * 3 / 4) << dir << " should fill most of its width";
    }
}

TEST(Package, DebianPackageDependsOnTheRuntimeLibrariesAndRunsUnpacked) {
    REQUIRE_TOOL("cpack", "cmake");
    REQUIRE_TOOL("dpkg-deb", "dpkg");
    REQUIRE_TOOL("dpkg-shlibdeps", "dpkg-dev");
    TempDir out;
    auto made =
        run("cpack --config " + quotedPath(BUILD_DIR / "CPackConfig.cmake") + " -G DEB -B " + quotedPath(out.path()));
    ASSERT_EQ(made.status, 0) << made.output;
    fs::path deb;
    // Other things cpack leaves in the folder are passed over by the extension, and deb stays
    // empty if no package was made.
    for (const auto& entry : fs::directory_iterator(out.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << made.output;

    auto field = [&](const char* name) { return run("dpkg-deb -f " + quotedPath(deb) + " " + name).output; };
    EXPECT_EQ(field("Package"), "retrace\n");
    EXPECT_EQ(field("Section"), "games\n");
    // Takes the bare version out of versionText(): from "retrace 1.2.3" and a newline, 14
    // characters, substr(8, 5) leaves "1.2.3". Only the start is compared, so a package revision
    // may follow.
    EXPECT_EQ(field("Version").rfind(versionText().substr(8, versionText().size() - 9), 0), 0u) << field("Version");
    const std::string depends = field("Depends");
    for (const char* library : {"libsdl2-2.0-0", "libadplug-2.3.3-0", "libpng16-16", "libsndfile1", "libstdc++6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    auto info = run("dpkg-deb -I " + quotedPath(deb));
    EXPECT_EQ(info.status, 0) << info.output;

    auto contents = run("dpkg-deb -c " + quotedPath(deb));
    ASSERT_EQ(contents.status, 0) << contents.output;
    // The space before and the newline after tie each name to the end of its listing line, so a
    // compressed retrace.6.gz would not count as the manual page.
    for (const char* file :
         {"./usr/bin/retrace", "./usr/share/applications/retrace.desktop", "./usr/share/metainfo/retrace.metainfo.xml",
          "./usr/share/man/man6/retrace.6", "./usr/share/bash-completion/completions/retrace",
          "./usr/share/icons/hicolor/48x48/apps/retrace.png", "./usr/share/doc/retrace/copyright"})
        EXPECT_NE(contents.output.find(std::string(" ") + file + "\n"), std::string::npos) << file;

    const fs::path root = out.path() / "root";
    // dpkg -x only unpacks the files: it needs no root and registers nothing with the system.
    ASSERT_EQ(run("dpkg -x " + quotedPath(deb) + " " + quotedPath(root)).status, 0);
    auto version = run(quotedPath(root / "usr/bin/retrace") + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, versionText());
    // A short headless run from the unpacked tree shows that the packaged program can play from a
    // folder other than its install location.
    auto played = run(quotedPath(root / "usr/bin/retrace") + " --headless --seed 1 --refreshes 200");
    EXPECT_EQ(played.status, 0) << played.output;
}

}  // namespace
}  // namespace retrace
