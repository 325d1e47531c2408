// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/dro_writer.hpp"

#include <cstring>
#include <stdexcept>

namespace retrace {

const std::array<std::uint8_t, DRO_CODEMAP_LENGTH>& droCodemap() {
    static const auto map = [] {
        std::array<std::uint8_t, DRO_CODEMAP_LENGTH> m{};
        std::size_t i = 0;
        for (int reg : {0x01, 0x02, 0x03, 0x04, 0x08}) m[i++] = std::uint8_t(reg);
        // The 18 operators sit at offsets 0..5, 8..13 and 16..21 of each group.
        for (int group : {0x20, 0x40, 0x60, 0x80, 0xE0})
            for (int offset = 0; offset < 22; ++offset)
                if (offset % 8 < 6) m[i++] = std::uint8_t(group + offset);
        for (int group : {0xA0, 0xB0, 0xC0})
            for (int channel = 0; channel < 9; ++channel) m[i++] = std::uint8_t(group + channel);
        m[i++] = 0xBD;
        if (i != DRO_CODEMAP_LENGTH) throw std::logic_error("DRO codemap size");
        return m;
    }();
    return map;
}

namespace {

void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void putU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

DroWriter::DroWriter(std::string path, const Machine& machine)
    : file_(std::move(path), CaptureFile::Kind::Headed), machine_(machine) {
    codeOf_.fill(0xFF);
    const auto& map = droCodemap();
    for (std::size_t code = 0; code < map.size(); ++code) codeOf_[map[code]] = std::uint8_t(code);
    file_.write(header());
    file_.flushAtOpen();
    headerCountsUpTo_ = file_.length();
}

DroWriter::~DroWriter() { close(lastMs_ * DOTS_PER_MS); }

void DroWriter::pair(std::uint8_t code, std::uint8_t value) {
    const char bytes[2] = {char(code), char(value)};
    file_.write(std::string_view(bytes, 2));
    ++pairs_;
}

namespace {

// AdPlug's players measure a capture by adding up 1000 / (1000 / delay)
// in single precision (Cdro2Player::getrefresh and CPlayer::songlength),
// which is exact for most delays but not for all (13 ms counts as
// 12.999999). Only delays that count exactly are written, so that the
// length AdPlug finds is the header's to the millisecond.
bool countsExactly(std::int64_t ms) {
    volatile float refresh = float(1000.0 / double(ms));
    volatile float counted = 1000.0f / refresh;
    return counted == float(ms);
}

// Splits n units (1..256) of `unit` ms into one or two parts that count exactly.
template <class Emit>
void splitExactly(std::int64_t n, std::int64_t unit, Emit emit) {
    if (countsExactly(n * unit)) return emit(n);
    for (std::int64_t part = n - 1; part >= 1; --part) {
        if (countsExactly(part * unit) && countsExactly((n - part) * unit)) {
            emit(part);
            emit(n - part);
            return;
        }
    }
    for (std::int64_t i = 0; i < n; ++i) emit(1);  // 1 × unit always counts exactly
}

}  // namespace

void DroWriter::delayTo(std::int64_t ms) {
    std::int64_t delay = ms - lastMs_;
    if (delay <= 0) return;
    lastMs_ = ms;
    // Whole 256 ms steps as long delays, up to 256 of them per code, then the rest.
    auto longDelay = [this](std::int64_t steps) { pair(DRO_LONG_DELAY_CODE, std::uint8_t(steps - 1)); };
    auto shortDelay = [this](std::int64_t n) { pair(DRO_SHORT_DELAY_CODE, std::uint8_t(n - 1)); };
    for (std::int64_t steps = delay / 256; steps > 0;) {
        std::int64_t n = steps < 256 ? steps : 256;
        splitExactly(n, 256, longDelay);
        steps -= n;
    }
    if (delay % 256 != 0) splitExactly(delay % 256, 1, shortDelay);
}

void DroWriter::registerWritten(const OplWrite& write) {
    if (closed_ || !file_.good()) return;
    std::uint8_t code = codeOf_[write.reg];
    if (code == 0xFF) return;  // no such register on an OPL2
    delayTo(droMilliseconds(write.time));
    pair(code, write.value);
}

std::string DroWriter::header() const {
    std::uint8_t header[DRO_HEADER_SIZE];
    std::memcpy(header, "DBRAWOPL", 8);
    putU16(header + 8, 2);   // major version
    putU16(header + 10, 0);  // minor version
    putU32(header + 12, pairs_);
    putU32(header + 16, std::uint32_t(lastMs_));
    header[20] = 0;  // hardware: OPL2
    header[21] = 0;  // format: commands and values interleaved
    header[22] = 0;  // no compression
    header[23] = DRO_SHORT_DELAY_CODE;
    header[24] = DRO_LONG_DELAY_CODE;
    header[25] = DRO_CODEMAP_LENGTH;
    std::memcpy(header + 26, droCodemap().data(), DRO_CODEMAP_LENGTH);
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

// The pairs reach the file before the header that counts them.
void DroWriter::flush() {
    if (!file_.good() || file_.length() == headerCountsUpTo_) return;
    file_.flush();
    file_.writeAt(0, header());
    file_.markWhole();
    headerCountsUpTo_ = file_.length();
}

void DroWriter::onRefresh(std::int64_t) {
    if (file_.due()) flush();
}

void DroWriter::close(Dots end) {
    if (closed_) return;
    closed_ = true;
    if (!file_.good()) return;
    delayTo(droMilliseconds(end));
    flush();
    file_.close();
}

void DroWriter::discard() {
    closed_ = true;
    file_.discard();
}

}  // namespace retrace
