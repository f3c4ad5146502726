/*
 * Turns the inline event lines of a MIDI source into notes measured in quarter notes. A running
 * tick count is advanced by each event's delta; note-ons wait in a list until a matching note-off
 * completes them. Since notes are finished in the order they end, they are sorted by start at the
 * last step.
 */
#include "core/convert/rpp_midi_reader.h"

#include <algorithm>
#include <cmath>

#include "core/convert/number_text.h"
#include "core/parse/numbers.h"

namespace tolvane {

namespace {

constexpr double kDefaultTicksPerQuarter = 960;

struct OpenNote {
    double tick = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    double velocity = 0;
};

double ticks_per_quarter(const RppTree& tree, RppTree::NodeId source) {
    const auto* line = tree.find_line(source, "HASDATA");
    // The keyword is token 0 and the resolution is token 2, so at least three tokens are needed.
    if (!line || line->size() < 3) return kDefaultTicksPerQuarter;
    const auto value = parse_decimal_float((*line)[2]);
    // Zero, negative or unbounded ticks would give notes of no or infinite
    // length; such a source is read with the usual resolution.
    if (!value || !std::isfinite(*value) || *value <= 0) return kDefaultTicksPerQuarter;
    return *value;
}

std::uint8_t hex_byte_or_zero(const std::vector<std::string>& tokens, std::size_t index) {
    if (index >= tokens.size()) return 0;
    return parse_hex_byte(tokens[index]).value_or(0);
}

}  // namespace

std::vector<ConvNote> read_rpp_midi_notes(const RppTree& tree, RppTree::NodeId source) {
    const double per_quarter = ticks_per_quarter(tree, source);
    std::vector<ConvNote> notes;
    std::vector<OpenNote> open;
    double tick = 0;
    for (RppTree::NodeId child : tree.children(source)) {
        if (tree.is_block(child)) continue;
        const auto& tokens = tree.tokens(child);
        if (tokens.empty() || (tokens[0] != "E" && tokens[0] != "e")) continue;
        if (tokens.size() < 2) continue;
        // The delta is decimal, while the bytes after it are hexadecimal. It is added before the
        // event is examined, so that events which yield no note still move time forward.
        tick += parse_decimal_float(tokens[1]).value_or(0);
        if (tokens.size() < 3) continue;
        const std::uint8_t status = hex_byte_or_zero(tokens, 2);
        const std::uint8_t data1 = hex_byte_or_zero(tokens, 3);
        const std::uint8_t data2 = hex_byte_or_zero(tokens, 4);
        const std::uint8_t kind = status & 0xF0;
        const std::uint8_t channel = status & 0x0F;
        // "E 480 90 3c 64" as the first event opens key 60 on channel 0 at tick 480, with velocity
        // 100/127. A following "E 480 80 3c 00" closes it at tick 960; at 960 ticks per quarter,
        // start and length are both 0.5.
        if (kind == 0x90 && data2 != 0) {
            open.push_back({tick, channel, data1, data2 / 127.0});
        } else if (kind == 0x80 || kind == 0x90) {
            // The oldest open note of that channel and key is taken first when several overlap. A
            // note-off with no partner is ignored.
            auto match = std::find_if(open.begin(), open.end(), [&](const OpenNote& note) {
                return note.channel == channel && note.key == data1;
            });
            if (match == open.end()) continue;
            ConvNote note;
            note.start = match->tick / per_quarter;
            // A note that ends on its starting tick is given one tick, so that no note has zero
            // length.
            note.length = std::max((tick - match->tick) / per_quarter, 1.0 / per_quarter);
            note.velocity = match->velocity;
            note.key = match->key;
            note.channel = match->channel;
            notes.push_back(note);
            open.erase(match);
        }
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ConvNote& a, const ConvNote& b) { return a.start < b.start; });
    return notes;
}

}  // namespace tolvane
