#pragma once
// Attribute lookups the session readers share. Each takes the first
// well-formed attribute whose name matches and unescapes its value; a value
// that cannot be unescaped makes the result absent (later namesakes are not
// looked at).

#include <optional>
#include <string>
#include <string_view>

#include "core/parse/xml_tokenizer.h"

namespace tolvane {

// Names compared in ASCII without letter case: "sampleRate" finds SampleRate.
std::optional<std::string> xml_attr(const XmlEvent& tag, std::string_view name);
// The attribute named exactly "Value".
std::optional<std::string> xml_value_attr(const XmlEvent& tag);
// Names compared exactly.
std::optional<std::string> xml_exact_attr(const XmlEvent& tag, std::string_view name);

}  // namespace tolvane
