/*
 * Turns JSON into the specs and sources a delivery works from. The entry points at the end obtain
 * a document, from a JSON value or from text, and walk it from the root. Each record decoder hands
 * read_record a table of member names with the lambdas that store the values into a local result.
 * Nested records are decoded inside those lambdas, so a spec reaches its items and an item its
 * loudness rule. Errors leave as exceptions, and no partial result is returned.
 */
#include "core/deliver/spec_decoding.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/deliver/builtin_specs.h"
#include "base/record_fields.h"

namespace tolvane {

namespace {

// N must equal the number of entries: if it is too large, the array is filled up with blank pairs,
// which both the matching and the error text would include.
template <typename E, std::size_t N>
using Variants = std::array<std::pair<std::string_view, E>, N>;

constexpr Variants<AppliesTo, 3> kAppliesTo = {
    {{"mix", AppliesTo::mix}, {"stems", AppliesTo::stems}, {"all", AppliesTo::all}}};
constexpr Variants<FileFormat, 4> kFormats = {
    {{"wav", FileFormat::wav}, {"aiff", FileFormat::aiff}, {"flac", FileFormat::flac}, {"mp3", FileFormat::mp3}}};
constexpr Variants<SourceKind, 2> kSourceKinds = {{{"mix", SourceKind::mix}, {"stem", SourceKind::stem}}};

// An enumeration value: its text, or an object whose one member is named
// after it and holds null.
template <typename E, std::size_t N>
E read_enum(const JsonNode& node, const Variants<E, N>& variants) {
    // The names keep the table's order, so for kSourceKinds this reads "one of `mix`, `stem`".
    // Matching is exact: `WAV` is not `wav`.
    std::string expected = "one of";
    for (std::size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i == 0 ? " " : ", ", variants[i].first);
    auto pick = [&](const std::string& text) {
        for (const auto& [name, value] : variants) {
            if (name == text) return value;
        }
        throw node.error(fmt::format("unknown variant `{}`, expected {}", text, expected));
    };
    if (node.value().is_string()) return pick(node.as_string());
    // {"mp3": null} reads as mp3. The null test comes before the name is looked up, so {"mp3": 1}
    // fails on its value. An object with no member or with several falls through to the type error
    // below.
    if (node.value().is_object() && node.size() == 1) {
        std::optional<E> found;
        node.for_each_member([&](const std::string& key, const JsonNode& value) {
            if (!value.is_null()) throw value.error(fmt::format("invalid type: {}, expected unit", value.describe()));
            found = pick(key);
        });
        // Holds a value by now: the single member either stored one or threw.
        return *found;
    }
    throw node.error(fmt::format("invalid type: {}, expected {}", node.describe(), expected));
}

// Members are not checked against each other here. render_item normalises only when normalize is
// true and target holds a number, so normalize alone changes no level.
LoudnessRule decode_rule(const JsonNode& node) {
    LoudnessRule rule;
    read_record(node, {
                          {"target", false, [&](const JsonNode& v) { rule.target = read_optional_number(v); }},
                          {"tolerance", false, [&](const JsonNode& v) { rule.tolerance = v.as_number(); }},
                          {"ceiling", false, [&](const JsonNode& v) { rule.ceiling = v.as_number(); }},
                          {"normalize", false, [&](const JsonNode& v) { rule.normalize = v.as_bool(); }},
                      });
    return rule;
}

// Numbers are kept as requested and settled in render_item: a WAV item asking for 20 bits is
// written at 24, and one without bits takes the source's depth, or 24 if that is unknown. A null
// loudness means no rule, while a rule without a target still brings the true-peak check.
Item decode_item(const JsonNode& node) {
    Item item;
    read_record(
        node,
        {
            {"label", true, [&](const JsonNode& v) { item.label = v.as_string(); }},
            {"appliesTo", false, [&](const JsonNode& v) { item.applies_to = read_enum(v, kAppliesTo); }},
            {"format", true, [&](const JsonNode& v) { item.format = read_enum(v, kFormats); }},
            {"sampleRate", false,
             [&](const JsonNode& v) { item.sample_rate = read_optional_unsigned<std::uint32_t>(v); }},
            {"bits", false, [&](const JsonNode& v) { item.bits = read_optional_unsigned<std::uint32_t>(v); }},
            {"kbps", false, [&](const JsonNode& v) { item.kbps = read_optional_unsigned<std::uint32_t>(v); }},
            {"channels", false, [&](const JsonNode& v) { item.channels = read_optional_unsigned<std::uint64_t>(v); }},
            {"loudness", false,
             [&](const JsonNode& v) { item.loudness = v.is_null() ? std::nullopt : std::optional(decode_rule(v)); }},
        });
    return item;
}

}  // namespace

Spec decode_spec(const JsonNode& node) {
    Spec spec;
    // Set before the record is read, so that a pattern given there replaces the default and not
    // the reverse.
    spec.naming = default_naming();
    spec.stem_naming = default_stem_naming();
    read_record(node, {
                          {"id", true, [&](const JsonNode& v) { spec.id = v.as_string(); }},
                          {"name", true, [&](const JsonNode& v) { spec.name = v.as_string(); }},
                          {"description", false, [&](const JsonNode& v) { spec.description = v.as_string(); }},
                          {"items", true,
                           [&](const JsonNode& v) {
                               v.expect_array();
                               // Were this to run twice for one spec, the later list would replace
                               // the earlier one, not add to it.
                               spec.items.clear();
                               for (std::size_t i = 0; i < v.size(); ++i) spec.items.push_back(decode_item(v.at(i)));
                           }},
                          {"naming", false, [&](const JsonNode& v) { spec.naming = v.as_string(); }},
                          {"stemNaming", false, [&](const JsonNode& v) { spec.stem_naming = v.as_string(); }},
                          {"zip", false, [&](const JsonNode& v) { spec.zip = v.as_bool(); }},
                          {"builtin", false, [&](const JsonNode& v) { spec.builtin = v.as_bool(); }},
                      });
    return spec;
}

// The number is read as text, so "01" keeps its leading zero. The kind later picks the naming
// pattern in render_item: stem_naming for a stem, naming for a mix.
Source decode_source(const JsonNode& node) {
    Source source;
    read_record(node, {
                          {"path", true, [&](const JsonNode& v) { source.path = v.as_string(); }},
                          {"kind", true, [&](const JsonNode& v) { source.kind = read_enum(v, kSourceKinds); }},
                          {"title", true, [&](const JsonNode& v) { source.title = v.as_string(); }},
                          {"number", false, [&](const JsonNode& v) { source.number = v.as_string(); }},
                          {"stem", false, [&](const JsonNode& v) { source.stem = read_optional_text(v); }},
                      });
    return source;
}

Spec spec_from_json(const Json& value) {
    const JsonDocument doc = document_of(value);
    return decode_spec(doc.root());
}

std::vector<Source> sources_from_json(const Json& value) {
    const JsonDocument doc = document_of(value);
    const JsonNode root = doc.root();
    root.expect_array();
    std::vector<Source> sources;
    sources.reserve(root.size());
    for (std::size_t i = 0; i < root.size(); ++i) sources.push_back(decode_source(root.at(i)));
    return sources;
}

std::vector<Spec> decode_spec_list(std::string_view text) {
    // The JSON reader would pass over a byte-order mark; the file must not
    // start with one.
    if (text.starts_with("\xEF\xBB\xBF")) throw Error("the file starts with a byte-order mark");
    const JsonDocument doc = JsonDocument::parse(text);
    const JsonNode root = doc.root();
    root.expect_array();
    std::vector<Spec> specs;
    specs.reserve(root.size());
    // One bad spec rejects the whole list, since its exception leaves before specs is returned. An
    // empty array gives an empty list.
    for (std::size_t i = 0; i < root.size(); ++i) specs.push_back(decode_spec(root.at(i)));
    return specs;
}

}  // namespace tolvane
