/*
 * Converts the records of rendered files to JSON and back. Writing goes through the to_json
 * overloads, where a FileResult has its loudness and check parts written by their own overloads;
 * reading mirrors this from parse_file_results down through the decode functions. The key names
 * are spelled out on both sides and must be changed together. A number that reading requires is
 * never written as null.
 */
#include "core/deliver/file_result.h"

#include <cmath>

#include "base/record_fields.h"

namespace tolvane {

namespace {

// JSON has no form for NaN or infinity, so these become null.
Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// An absent figure and one that is not finite are both written null, so the stored text no longer
// tells them apart.
Json optional_number(const std::optional<double>& value) { return value ? number_or_null(*value) : Json(nullptr); }

// A figure the reader requires: never null.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

Measured decode_measured(const JsonNode& node) {
    Measured m;
    // The flag after each key says whether it must be present. Range is required because to_json
    // writes a number for it in all cases; the other three may be missing.
    read_record(node, {
                          {"integrated", false, [&](const JsonNode& v) { m.integrated = read_optional_number(v); }},
                          {"range", true, [&](const JsonNode& v) { m.range = v.as_number(); }},
                          {"truePeak", false, [&](const JsonNode& v) { m.true_peak = read_optional_number(v); }},
                          {"samplePeak", false, [&](const JsonNode& v) { m.sample_peak = read_optional_number(v); }},
                      });
    return m;
}

Check decode_check(const JsonNode& node) {
    Check c;
    read_record(node, {
                          {"label", true, [&](const JsonNode& v) { c.label = v.as_string(); }},
                          {"ok", true, [&](const JsonNode& v) { c.ok = v.as_bool(); }},
                          {"detail", true, [&](const JsonNode& v) { c.detail = v.as_string(); }},
                      });
    return c;
}

FileResult decode_file_result(const JsonNode& node) {
    FileResult r;
    // Makes a reader for one string field. It keeps a reference to that field of r, which stays
    // valid because r outlives the read_record call.
    auto text = [](std::string& out) { return [&out](const JsonNode& v) { out = v.as_string(); }; };
    read_record(node,
                {
                    {"name", true, text(r.name)},
                    {"path", true, text(r.path)},
                    {"item", true, text(r.item)},
                    {"title", true, text(r.title)},
                    {"source", true, text(r.source)},
                    {"format", true, text(r.format)},
                    {"sampleRate", true, [&](const JsonNode& v) { r.sample_rate = read_unsigned<std::uint32_t>(v); }},
                    {"bits", false, [&](const JsonNode& v) { r.bits = read_optional_unsigned<std::uint32_t>(v); }},
                    {"kbps", false, [&](const JsonNode& v) { r.kbps = read_optional_unsigned<std::uint32_t>(v); }},
                    {"channels", true, [&](const JsonNode& v) { r.channels = read_unsigned<std::uint64_t>(v); }},
                    {"seconds", true, [&](const JsonNode& v) { r.seconds = v.as_number(); }},
                    {"before", true, [&](const JsonNode& v) { r.before = decode_measured(v); }},
                    {"after", true, [&](const JsonNode& v) { r.after = decode_measured(v); }},
                    {"gainDb", true, [&](const JsonNode& v) { r.gain_db = v.as_number(); }},
                    {"checks", true,
                     [&](const JsonNode& v) {
                         // Checked first so that a value of another type fails instead of being
                         // walked by index. Entries are appended in stored order.
                         v.expect_array();
                         for (std::size_t i = 0; i < v.size(); ++i) r.checks.push_back(decode_check(v.at(i)));
                     }},
                    {"ok", true, [&](const JsonNode& v) { r.ok = v.as_bool(); }},
                });
    return r;
}

}  // namespace

double round_to(double value, int decimals) {
    // One and two decimals use exact constants; other counts go through pow. For example, -14.25
    // to one decimal is scaled to -142.5, rounds away from zero to -143 and returns -14.3. The tie
    // is judged on the binary value: 1.005 scales to just under 100.5 and gives 1.0. NaN and
    // infinity pass through unchanged, which is why the writers test for them.
    const double scale = decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

void to_json(Json& j, const Measured& m) {
    j = Json::object();
    j["integrated"] = optional_number(m.integrated);
    // Must be a number even when the measurement is not finite, since decode_measured requires the
    // key and reads it with as_number.
    j["range"] = finite_or_zero(m.range);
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
    // The key is written even when the value is absent, so each stored record has the same set of
    // keys.
    j["bits"] = json_or_null(r.bits);
    j["kbps"] = json_or_null(r.kbps);
    j["channels"] = r.channels;
    j["seconds"] = finite_or_zero(r.seconds);
    j["before"] = r.before;
    j["after"] = r.after;
    j["gainDb"] = finite_or_zero(r.gain_db);
    j["checks"] = r.checks;
    // Stored as it stands, not worked out from checks; reading takes it back the same way, so the
    // two agree only if whoever fills the record keeps them so.
    j["ok"] = r.ok;
}

std::vector<FileResult> parse_file_results(std::string_view text) {
    const JsonDocument doc = JsonDocument::parse(text);
    const JsonNode root = doc.root();
    // A list must be the outermost value, even for a single record; an empty array gives an empty
    // result.
    root.expect_array();
    std::vector<FileResult> files;
    files.reserve(root.size());
    // One entry that fails to decode throws out of the loop, so the caller gets the whole list or
    // none of it.
    for (std::size_t i = 0; i < root.size(); ++i) files.push_back(decode_file_result(root.at(i)));
    return files;
}

}  // namespace tolvane
