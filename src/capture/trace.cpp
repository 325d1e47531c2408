// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/trace.hpp"

#include <nlohmann/json.hpp>

#include "capture/atomic_write.hpp"

namespace retrace {

namespace {

// Insertion order keeps "refresh" first and the fields in the record's order.
using Json = nlohmann::ordered_json;

// The common beginning of both outputs, so a trace line and a state document of the same refresh
// start with the same fields.
Json scalars(std::int64_t refresh, const GameState& s) {
    Json j = Json::object();
    j["refresh"] = refresh;
    // The lambda is generic because it must accept fields of different types. Names have to be
    // unique and other than "refresh": a repeated key would overwrite the earlier value.
    visitScalarFields(s, [&](const char* name, const auto& field) { j[name] = field; });
    return j;
}

}  // namespace

// dump() without an indent puts no line break inside the object, which keeps a trace at one line
// per refresh.
std::string traceLine(std::int64_t refresh, const GameState& s) { return scalars(refresh, s).dump() + "\n"; }

std::string stateDocument(std::int64_t refresh, const GameState& s) {
    Json j = scalars(refresh, s);
    visitArrayFields(s, [&](const char* name, const auto& array) { j[name] = array; });
    return j.dump() + "\n";
}

// The state is held by reference and read only when the refresh comes, so it must outlive this
// object.
StateDump::StateDump(std::int64_t refresh, std::string path, const GameState& state)
    : refresh_(refresh), path_(std::move(path)), state_(state) {
    if (auto problem = outputPathProblem(path_)) throw OutputOpenError(*problem);
}

void StateDump::onRefresh(std::int64_t refresh) {
    if (refresh != refresh_ || done_) return;
    done_ = true;
    if (auto failure = writeFileAtomically(path_, stateDocument(refresh, state_))) reportProblem(failure->message);
}

void StateDump::finish() {
    if (done_) return;
    done_ = true;
    reportProblem(path_ + ": not written: the run ended before refresh " + std::to_string(refresh_));
}

void StateDump::discard() { done_ = true; }

}  // namespace retrace
