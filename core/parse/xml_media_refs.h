#pragma once
// Media references in the XML documents of a project archive (Studio Pro
// songs): every "url" attribute naming an audio file, and the song's media
// tracks. Entries are handed over one at a time.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/parse/parsed_session.h"
#include "core/parse/project_archive.h"

namespace tolvane {

class XmlMediaRefCollector {
public:
    // Relative urls are resolved against the folder holding the session.
    explicit XmlMediaRefCollector(std::filesystem::path session_folder);

    // Reads an entry whose name ends in ".xml"; others are passed over. A
    // broken document ends that entry quietly, keeping what it gave so far.
    void add(const ArchiveEntry& entry);

    // The record: media sorted and counted, trackCount only when above 0.
    ParsedSession finish();

private:
    void add_url(std::string_view value);
    void add_path(const std::filesystem::path& path);

    std::filesystem::path folder_;
    ParsedSession session_ = ParsedSession::fresh(kSecondsUnit);
    std::uint32_t tracks_ = 0;
};

// Percent-decoding: "%" and two hexadecimal digits become that byte, any
// other byte is copied; the bytes are then read as UTF-8 (ill-formed parts
// become U+FFFD).
std::string percent_decode(std::string_view text);

}  // namespace tolvane
