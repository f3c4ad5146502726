#pragma once
// The start-up's own one-time jobs, run some seconds after launch on threads
// of their own (see background_jobs.h for the delays and their order). Each
// opens an index connection of its own; nothing of them is reported.

#include <vector>

#include "app/app.h"

namespace tolvane {

// Gives every project folder its folder information once per installation,
// then stores the marker "folderMeta.v1" = "1". Does nothing when the marker
// is there (whatever its text) or the index cannot be opened.
void migrate_folder_meta(const AppHandle& app);

// Reads the media of every indexed session into the media cache once, so
// the first media check and organizing find it warm. Does nothing when the
// index cannot be opened or read.
void warm_media_cache(const AppHandle& app);

// The jobs above with their delays, ready for start_background_jobs.
std::vector<BackgroundJob> startup_delayed_jobs();

}  // namespace tolvane
