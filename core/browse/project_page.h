#pragma once
// The project page: a project's units with their session files gathered
// into version families, and the families that lie in no unit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/index/sessions.h"
#include "core/model/project_meta.h"

namespace tolvane {

// The versions of one session: rows in one folder, of one DAW, whose base
// names agree after full Unicode lower-casing.
struct SessionGroup {
    std::string base_name;  // of the latest row, with its letter case
    std::string daw;
    SessionRow latest;
    std::vector<SessionRow> versions;  // latest first, the latest included
};

struct UnitSessions {
    Unit unit;
    std::vector<SessionGroup> sessions;
};

struct ProjectDetail {
    ProjectMeta meta;
    std::string path;
    std::vector<UnitSessions> units;  // in the record's unit order
    std::vector<SessionGroup> other_sessions;
};

// Families in order of their lower-cased base name (bytes); families with
// equal names keep the order of folder, then DAW key. Within a family the
// highest version comes first (none counts as 0), then the newest; rows
// equal in both keep their given order.
std::vector<SessionGroup> group_sessions(const std::vector<SessionRow>& rows);

// The project with its sessions split by unit folder (compared byte for
// byte; when two units name one folder, the first gets its rows). None when
// no project has the id.
std::optional<ProjectDetail> load_project_detail(Database& db, std::string_view id);

// {baseName, daw, latest, versions}
void to_json(Json& out, const SessionGroup& group);
// {unit, sessions}
void to_json(Json& out, const UnitSessions& unit);
// {meta, path, units, otherSessions}
void to_json(Json& out, const ProjectDetail& detail);

}  // namespace tolvane
