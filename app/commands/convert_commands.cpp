/*
 * Asks the conversion core what a project file can become, and runs a conversion. The arguments
 * are read before the conversion starts, so a bad one leaves the disk untouched. The output is
 * indexed between the conversion and the answer.
 */
#include "app/commands/convert_commands.h"

#include "app/app.h"
#include "base/clock.h"
#include "base/diagnostics.h"
#include "core/convert/conversion.h"
#include "core/scan/reindex.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

Json convert_targets_command(const AppHandle&, const CommandArgs& args) {
    const std::string path = args.path("path");
    return convert_targets(fs::path(path));
}

ProjectFormat target_argument(const CommandArgs& args) {
    const std::string to = args.text("to");
    try {
        return format_from_json_name(to);
    } catch (const Error& error) {
        // The format parser does not know which argument its text came from, so the error is
        // thrown again with the command and "to" attached.
        throw ArgumentError(args.command(), "to", error.text());
    }
}

// The new file joins the index right away; a failure here leaves it to the
// watcher and does not change the answer.
void reindex_converted_output(const AppHandle& app, const fs::path& output) {
    ignore_failure("indexing the converted file", [&] {
        // Taken inside the guarded block, so failing to get a connection is ignored as well.
        PooledConnection db = take_pooled_connection(app->state());
        reindex_path(*db, output, unix_seconds());
    });
}

Json convert_project_command(const AppHandle& app, const CommandArgs& args) {
    const std::string path = args.path("path");
    const ProjectFormat target = target_argument(args);
    // Leaving embedAudio out means true; an explicit false is needed to turn it off.
    const bool embed_audio = args.optional_boolean("embedAudio").value_or(true);
    const ConversionSummary summary = run_conversion(fs::path(path), target, embed_audio);
    reindex_converted_output(app, fs::path(summary.output));
    return summary;
}

}  // namespace

void register_convert_commands(CommandTable& table) {
    table.add("convert_targets", convert_targets_command);
    table.add("convert_project", convert_project_command);
}

}  // namespace tolvane
