// SPDX-License-Identifier: GPL-2.0-or-later
// The long check of our OPL2 against Nuked OPL3 in its OPL2 mode: random
// register streams over every register of the chip (and, after them, some
// with all nine voices sounding), each sample compared. The tests run a
// few million samples; this runs as many as asked, 10^8 by default.
//
//   build-rel/bench/opl_exact [--samples N] [--seeds FIRST..LAST] [--nine-voices K]
//
// N samples (default 5 000 000) for each seed from FIRST to LAST (default
// 1..20) of the full streams, then K seeds (default 2) of the nine-voice
// ones. Prints each stream's result and the time; exits 1 at the first
// difference (its sample and both values), 0 when every sample agrees.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/opl/nuked_chip.hpp"
#include "machine/opl/opl_chip.hpp"
#include "support/opl_streams.hpp"

using namespace retrace;

namespace {

bool run(test::StreamStyle style, const char* name, std::uint64_t seed, std::uint64_t samples, std::uint64_t& total) {
    const auto start = std::chrono::steady_clock::now();
    auto nuked = makeNukedChip();
    auto own = makeOplChip(OplEmulator::Own);
    test::RandomStream stream(seed, style);
    const test::Mismatch m = test::compareChips(*nuked, *own, stream, samples);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (m.found) {
        std::printf("%s seed %llu: DIFFERENT at sample %llu (after %llu writes): Nuked %d, ours %d\n", name,
                    (unsigned long long)seed, (unsigned long long)m.sample, (unsigned long long)m.writes, m.expected,
                    m.actual);
        return false;
    }
    total += samples;
    std::printf("%s seed %llu: %llu samples, %llu writes, the same (%.1f s)\n", name, (unsigned long long)seed,
                (unsigned long long)samples, (unsigned long long)m.writes, seconds);
    std::fflush(stdout);
    return true;
}

std::uint64_t number(const char* text, const char* what) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') {
        std::fprintf(stderr, "opl_exact: %s: not a number: %s\n", what, text);
        std::exit(2);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t samples = 5'000'000, first = 1, last = 20, nine = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: opl_exact [--samples N] [--seeds FIRST..LAST] [--nine-voices K]\n");
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--samples") {
            samples = number(value, "--samples");
        } else if (arg == "--seeds") {
            const char* dots = std::strstr(value, "..");
            if (!dots) {
                std::fprintf(stderr, "opl_exact: --seeds: FIRST..LAST, not %s\n", value);
                return 2;
            }
            first = number(std::string(value, dots).c_str(), "--seeds");
            last = number(dots + 2, "--seeds");
        } else if (arg == "--nine-voices") {
            nine = number(value, "--nine-voices");
        } else {
            std::fprintf(stderr, "usage: opl_exact [--samples N] [--seeds FIRST..LAST] [--nine-voices K]\n");
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t total = 0;
    for (std::uint64_t seed = first; seed <= last; ++seed)
        if (!run(test::StreamStyle::Everything, "every register", seed, samples, total)) return 1;
    for (std::uint64_t seed = 1; seed <= nine; ++seed)
        if (!run(test::StreamStyle::NineVoices, "nine voices", seed, samples, total)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("all %llu samples the same (%.1f s)\n", (unsigned long long)total, seconds);
    return 0;
}
