/*
 * Gives the delivery records their text keys, display names and JSON form, and decides which items
 * a source gets. The JSON writers build on one another: a spec writes its items, an item its
 * loudness rule, and the enums go through the key functions. Renaming a key here thus changes the
 * JSON of every record that holds it.
 */
#include "core/deliver/delivery_records.h"

#include "base/json.h"

namespace tolvane {

std::string_view format_key(FileFormat format) {
    switch (format) {
        case FileFormat::wav: return "wav";
        case FileFormat::aiff: return "aiff";
        case FileFormat::flac: return "flac";
        case FileFormat::mp3: return "mp3";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new format is left out.
    return "wav";
}

std::string_view format_display_name(FileFormat format) {
    switch (format) {
        case FileFormat::wav: return "WAV";
        case FileFormat::aiff: return "AIFF";
        case FileFormat::flac: return "FLAC";
        case FileFormat::mp3: return "MP3";
    }
    return "WAV";
}

std::string_view format_extension(FileFormat format) {
    switch (format) {
        case FileFormat::wav: return "wav";
        // The extension is "aif" while the spec key is "aiff", so the two functions can't stand in
        // for each other.
        case FileFormat::aiff: return "aif";
        case FileFormat::flac: return "flac";
        case FileFormat::mp3: return "mp3";
    }
    return "wav";
}

std::string_view applies_to_key(AppliesTo applies_to) {
    switch (applies_to) {
        case AppliesTo::mix: return "mix";
        case AppliesTo::stems: return "stems";
        case AppliesTo::all: return "all";
    }
    return "mix";
}

std::string_view source_kind_key(SourceKind kind) { return kind == SourceKind::stem ? "stem" : "mix"; }

// An item for stems is made from a stem source and skipped for a mix; "all" takes both. A value
// outside the enumerators applies to nothing.
bool item_applies(const Item& item, SourceKind kind) {
    switch (item.applies_to) {
        case AppliesTo::mix: return kind == SourceKind::mix;
        case AppliesTo::stems: return kind == SourceKind::stem;
        case AppliesTo::all: return true;
    }
    return false;
}

void to_json(Json& j, FileFormat format) { j = format_key(format); }
void to_json(Json& j, AppliesTo applies_to) { j = applies_to_key(applies_to); }
void to_json(Json& j, SourceKind kind) { j = source_kind_key(kind); }

void to_json(Json& j, const LoudnessRule& rule) {
    j = Json::object();
    j["target"] = json_or_null(rule.target);
    j["tolerance"] = rule.tolerance;
    j["ceiling"] = rule.ceiling;
    j["normalize"] = rule.normalize;
}

void to_json(Json& j, const Item& item) {
    // Every key is assigned whether or not its optional holds a value, so all items have the same
    // set of keys in the same order.
    j = Json::object();
    j["label"] = item.label;
    j["appliesTo"] = item.applies_to;
    j["format"] = item.format;
    j["sampleRate"] = json_or_null(item.sample_rate);
    j["bits"] = json_or_null(item.bits);
    j["kbps"] = json_or_null(item.kbps);
    j["channels"] = json_or_null(item.channels);
    j["loudness"] = json_or_null(item.loudness);
}

void to_json(Json& j, const Spec& spec) {
    j = Json::object();
    j["id"] = spec.id;
    j["name"] = spec.name;
    j["description"] = spec.description;
    j["items"] = spec.items;
    j["naming"] = spec.naming;
    j["stemNaming"] = spec.stem_naming;
    j["zip"] = spec.zip;
    j["builtin"] = spec.builtin;
}

void to_json(Json& j, const Source& source) {
    j = Json::object();
    j["path"] = source.path;
    j["kind"] = source.kind;
    j["title"] = source.title;
    j["number"] = source.number;
    j["stem"] = json_or_null(source.stem);
}

}  // namespace tolvane
