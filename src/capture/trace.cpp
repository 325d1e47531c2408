#include "capture/trace.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace retrace {

namespace {

// Insertion order keeps "refresh" first and the fields in the record's order.
using Json = nlohmann::ordered_json;

Json scalars(std::int64_t refresh, const GameState& s) {
    Json j = Json::object();
    j["refresh"] = refresh;
    visitScalarFields(s, [&](const char* name, const auto& field) { j[name] = field; });
    return j;
}

}  // namespace

std::string traceLine(std::int64_t refresh, const GameState& s) { return scalars(refresh, s).dump() + "\n"; }

std::string stateDocument(std::int64_t refresh, const GameState& s) {
    Json j = scalars(refresh, s);
    visitArrayFields(s, [&](const char* name, const auto& array) { j[name] = array; });
    return j.dump() + "\n";
}

void StateDump::onRefresh(std::int64_t refresh) {
    if (refresh != refresh_ || written_) return;
    written_ = true;
    file_->write(stateDocument(refresh, state_));
    file_->close();
}

void StateDump::finish() {
    if (finished_) return;
    finished_ = true;
    file_->close();
    if (!written_) {
        std::remove(file_->path().c_str());
        reportProblem(file_->path() + ": not written: the run ended before refresh " + std::to_string(refresh_));
    }
}

void StateDump::discard() {
    file_->close();
    std::remove(file_->path().c_str());
    written_ = true;
}

}  // namespace retrace
