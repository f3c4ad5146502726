#include "core/deliver/file_result.h"

#include <cmath>

namespace tolvane {

namespace {

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json optional_number(const std::optional<double>& value) {
    return value ? number_or_null(*value) : Json(nullptr);
}

}  // namespace

double round_to(double value, int decimals) {
    const double scale = decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

void to_json(Json& j, const Measured& m) {
    j = Json::object();
    j["integrated"] = optional_number(m.integrated);
    j["range"] = number_or_null(m.range);
    j["truePeak"] = optional_number(m.true_peak);
    j["samplePeak"] = optional_number(m.sample_peak);
}

void to_json(Json& j, const Check& c) {
    j = Json::object();
    j["label"] = c.label;
    j["ok"] = c.ok;
    j["detail"] = c.detail;
}

void to_json(Json& j, const FileResult& r) {
    j = Json::object();
    j["name"] = r.name;
    j["path"] = r.path;
    j["item"] = r.item;
    j["title"] = r.title;
    j["source"] = r.source;
    j["format"] = r.format;
    j["sampleRate"] = r.sample_rate;
    j["bits"] = json_or_null(r.bits);
    j["kbps"] = json_or_null(r.kbps);
    j["channels"] = r.channels;
    j["seconds"] = number_or_null(r.seconds);
    j["before"] = r.before;
    j["after"] = r.after;
    j["gainDb"] = number_or_null(r.gain_db);
    j["checks"] = r.checks;
    j["ok"] = r.ok;
}

}  // namespace tolvane
