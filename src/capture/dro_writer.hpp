// SPDX-License-Identifier: GPL-2.0-or-later
// The register writes as a DOSBox Raw OPL capture, version 2.0, for an OPL2.
//
// Layout (little-endian): "DBRAWOPL", major 2, minor 0, u32 length in
// register/value pairs, u32 length in milliseconds, hardware type 0 (OPL2),
// format 0 (interleaved), compression 0, the short- and long-delay codes, the
// codemap's length and the codemap (code -> register), then the pairs.
//
// The codemap lists the 123 registers an OPL2 has (01h..04h, 08h, the five
// operator groups, A0h..A8h, B0h..B8h, BDh, C0h..C8h); the format has room
// for 128 codes only, so writes to the addresses an OPL2 does not decode
// (the reset writes all of 01h..F5h) are not recorded: they change nothing.
//
// Delays come from the machine times of the writes as differences of
// cumulative milliseconds, each rounded to the nearest, so that nothing
// drifts: the write at time t is placed at round(t / 1 ms) exactly. The
// file is a CaptureFile (its policy and flushes): the header is written at
// once, and its lengths are brought up to date after each flush of the pairs
// and at close, when a last delay takes the capture to the end of the run;
// so the header never counts more than the file holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "capture/capture.hpp"
#include "capture/capture_file.hpp"
#include "machine/machine.hpp"
#include "machine/opl/opl_device.hpp"

namespace retrace {

// The codes: 0..122 registers, then the two delay codes.
constexpr std::uint8_t DRO_CODEMAP_LENGTH = 123;
constexpr std::uint8_t DRO_SHORT_DELAY_CODE = 123;  // value v: v + 1 ms
constexpr std::uint8_t DRO_LONG_DELAY_CODE = 124;   // value v: (v + 1) × 256 ms
constexpr std::size_t DRO_HEADER_SIZE = 26 + DRO_CODEMAP_LENGTH;

// The codemap; code i stands for register droCodemap()[i].
const std::array<std::uint8_t, DRO_CODEMAP_LENGTH>& droCodemap();

// Milliseconds from machine time 0 to t, rounded to the nearest.
constexpr std::int64_t droMilliseconds(Dots t) { return (t + DOTS_PER_MS / 2) / DOTS_PER_MS; }

class DroWriter final : public OplWriteSink, public Capture {
public:
    // Opens the file and writes the header; throws a Refusal ("PATH:
    // reason"). The capture ends at the machine's time when it finishes.
    DroWriter(std::string path, const Machine& machine);
    ~DroWriter() override;
    DroWriter(const DroWriter&) = delete;
    DroWriter& operator=(const DroWriter&) = delete;

    void registerWritten(const OplWrite& write) override;
    // Writes out what has come since the last flush, then the header.
    void flush();
    // Flushes when a flush is due.
    void onRefresh(std::int64_t) override;
    // Takes the capture to the machine's time and completes the file.
    void finish() override { close(machine_.now()); }
    // Takes the capture to machine time `end` and completes the file. Safe to call more than once.
    void close(Dots end);
    // The run did not start: the file goes if this run made it.
    void discard() override;

    std::uint32_t pairs() const { return pairs_; }
    std::uint32_t milliseconds() const { return std::uint32_t(lastMs_); }

private:
    void delayTo(std::int64_t ms);
    void pair(std::uint8_t code, std::uint8_t value);
    // The header counting every pair written so far.
    std::string header() const;

    CaptureFile file_;
    const Machine& machine_;
    std::array<std::uint8_t, 256> codeOf_{};  // register -> code, 0xFF: none
    std::int64_t lastMs_ = 0;                 // the capture's time so far
    std::uint32_t pairs_ = 0;                 // pairs written so far
    std::int64_t headerCountsUpTo_ = 0;       // the file's length when the header was last written
    bool closed_ = false;
};

}  // namespace retrace
