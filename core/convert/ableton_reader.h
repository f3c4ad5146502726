#pragma once
// Reading an Ableton Live set (gzip-compressed XML) into the conversion
// model: the arrangement's audio, MIDI and group tracks with their clips,
// the locators and the tempo.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/convert/conv_model.h"
#include "core/convert/xml_dom.h"

namespace tolvane {

// Most bytes a Live set may expand to when converted (the session reader
// has its own, smaller bound: kMaxLiveSetBytes in core/parse/readers.h).
inline constexpr std::size_t kMaxConvertedLiveSetBytes = std::size_t{1} << 30;

// Fails with "opening {}", "decompressing the Live set", the XML reader's
// errors, or "Not a Live set". The project's name is left empty.
ConvProject read_ableton_set(const std::filesystem::path& set);

// The same from the decompressed document; `set_folder` is where relative
// sample paths lead.
ConvProject read_ableton_document(std::string_view xml, const std::filesystem::path& set_folder);

// The "Value" attribute, read as a number, of the element reached from
// `element` by the chain of first children `path`.
std::optional<double> live_value(const XmlElement& element, std::initializer_list<std::string_view> path);

}  // namespace tolvane
