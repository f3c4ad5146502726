#include "core/parse/readers.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/byte_order.h"
#include "base/error.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/parse/numbers.h"
#include "core/parse/text_decode.h"
#include "platform/fs_ops.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenInAudacity =
    "Audacity has this project open (or it isn't an Audacity 3 project). Close it in Audacity to read it.";
// SQLite's virtual machine steps between two calls of the progress handler,
// and how many calls the reading may take: far more than reading two blobs
// needs, far less than a crafted file could ask for.
constexpr int kProgressSteps = 1000;
constexpr int kProgressCalls = 100'000;

// ---- the database ----

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

constexpr const char* kDamaged = "The Audacity project file is damaged";

[[noreturn]] void fail_open_in_audacity(const std::string& cause) { throw Error(cause).context(kOpenInAudacity); }

std::string database_error(sqlite3* db) { return sqlite3_errmsg(db); }

// SQLite's own word that the file is damaged is passed on as such; any
// other failure most likely means Audacity holds the project.
[[noreturn]] void fail_database(sqlite3* db) {
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_CORRUPT) throw Error(database_error(db)).context(kDamaged);
    fail_open_in_audacity(database_error(db));
}

int count_progress(void* calls) { return ++*static_cast<int*>(calls) > kProgressCalls ? 1 : 0; }

// ---- opening without writing beside the file ----

// SQLite's companion files of a database: the write-ahead log, its index and
// the rollback journal.
fs::path companion(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

// A URI naming the file for SQLite, every byte but the plain ones
// percent-encoded, so no character of the path is read as a URI part.
std::string file_uri(const fs::path& path, std::string_view parameters) {
    std::string uri = "file:";
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += fmt::format("%{:02X}", byte);
        }
    }
    uri += '?';
    uri += parameters;
    return uri;
}

// Real Audacity projects are in write-ahead-log mode, where even a read-only
// connection makes the "-wal" and "-shm" files beside the project. When no
// writer is at work (no log, no journal) the file is opened as immutable,
// which writes nothing. A log without its index means the project is open
// (or Audacity stopped without closing it): reading it would make the index
// file, so it is refused like a project Audacity holds. Otherwise the files
// are there already and the plain read-only open waits for the writer.
int open_project_database(const fs::path& path, sqlite3** db) {
    const bool log = platform::entry_exists(companion(path, "-wal"));
    const bool journal = platform::entry_exists(companion(path, "-journal"));
    if (log && !platform::entry_exists(companion(path, "-shm"))) {
        fail_open_in_audacity("its latest changes are still in its write-ahead log");
    }
    if (!log && !journal) {
        return sqlite3_open_v2(file_uri(path, "immutable=1").c_str(), db,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    }
    return sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
}

// The project document: the `dict` blob followed by the `doc` blob.
std::string read_document(const fs::path& path, std::chrono::milliseconds busy_timeout) {
    sqlite3* raw = nullptr;
    const int opened = open_project_database(path, &raw);
    const std::unique_ptr<sqlite3, Closer> db(raw);
    if (opened != SQLITE_OK) {
        const std::string cause = raw ? database_error(raw) : std::string(sqlite3_errstr(opened));
        throw Error(cause).context(fmt::format("opening {}", path_to_text(path)));
    }
    // A file from anywhere: no schema-defined code runs, and the work is bounded.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Closing never folds a log into the project: that is its writer's work.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int progress_calls = 0;
    sqlite3_progress_handler(raw, kProgressSteps, count_progress, &progress_calls);
    sqlite3_busy_timeout(raw, static_cast<int>(busy_timeout.count()));

    const auto prepare = [&](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(raw, sql, -1, &stmt, nullptr) != SQLITE_OK) fail_database(raw);
        return std::unique_ptr<sqlite3_stmt, Finalizer>(stmt);
    };
    {
        // `project` must be a plain table, not a view or a virtual table.
        auto kind = prepare("SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = 'project'");
        const int step = sqlite3_step(kind.get());
        if (step == SQLITE_ROW) {
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(kind.get(), 0));
            if (!type || std::string_view(type) != "table") fail_open_in_audacity("project is not a plain table");
        } else if (step == SQLITE_DONE) {
            fail_open_in_audacity("no such table: project");
        } else {
            fail_database(raw);
        }
    }
    auto query = prepare("SELECT dict, doc FROM project WHERE id = 1");
    const int step = sqlite3_step(query.get());
    if (step == SQLITE_DONE) fail_open_in_audacity("the project has no row 1");
    if (step != SQLITE_ROW) fail_database(raw);
    std::string document;
    for (int column = 0; column < 2; ++column) {
        if (sqlite3_column_type(query.get(), column) != SQLITE_BLOB) {
            fail_open_in_audacity(fmt::format("{} is not a blob", column == 0 ? "dict" : "doc"));
        }
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(query.get(), column));
        const int size = sqlite3_column_bytes(query.get(), column);
        if (bytes && size > 0) document.append(bytes, static_cast<std::size_t>(size));
    }
    return document;
}

// ---- the binary document ----

// The elements and attributes the reader takes anything from.
enum class Known : std::uint8_t {
    Other,
    Project,
    WaveTrack,
    NoteTrack,
    Label,
    Effect,
    Rate,
    Linked,
    T,
    T1,
    Title,
    Id,
};

Known known_name(std::string_view name) {
    static const std::unordered_map<std::string_view, Known> names = {{"project", Known::Project},
                                                                      {"wavetrack", Known::WaveTrack},
                                                                      {"notetrack", Known::NoteTrack},
                                                                      {"label", Known::Label},
                                                                      {"effect", Known::Effect},
                                                                      {"rate", Known::Rate},
                                                                      {"linked", Known::Linked},
                                                                      {"t", Known::T},
                                                                      {"t1", Known::T1},
                                                                      {"title", Known::Title},
                                                                      {"id", Known::Id}};
    auto it = names.find(name);
    return it == names.end() ? Known::Other : it->second;
}

using Value = std::variant<double, std::string>;

// The op codes of the binary document; each is followed by its payload.
enum Op : std::uint8_t {
    kCharSize = 0,           // 1 byte: the character size of later texts
    kStartTag = 1,           // name id
    kEndTag = 2,             // name id (not compared)
    kTextAttribute = 3,      // name id, signed 4-byte length, text
    kIntAttribute = 4,       // name id, signed 4-byte integer
    kBoolAttribute = 5,      // name id, 1 byte
    kLongAttribute = 6,      // name id, signed 4-byte integer
    kLongLongAttribute = 7,  // name id, signed 8-byte integer
    kSizeAttribute = 8,      // name id, signed 4-byte integer
    kFloatAttribute = 9,     // name id, 4-byte float, 4-byte digit count
    kDoubleAttribute = 10,   // name id, 8-byte float, 4-byte digit count
    kData = 11,              // signed 4-byte length, bytes: skipped
    kRaw = 12,               // signed 4-byte length, bytes: skipped
    kPush = 13,              // nothing
    kPop = 14,               // nothing
    kName = 15,              // name id, 2-byte length, text: names the id
};

// An element the result is taken from, with the attributes that matter.
struct Element {
    Known kind;
    std::array<std::optional<Value>, 6> attributes;  // rate, linked, t, t1, title, id

    std::optional<Value>* slot(Known attribute) {
        switch (attribute) {
            case Known::Rate: return &attributes[0];
            case Known::Linked: return &attributes[1];
            case Known::T: return &attributes[2];
            case Known::T1: return &attributes[3];
            case Known::Title: return &attributes[4];
            case Known::Id: return &attributes[5];
            default: return nullptr;
        }
    }
};

class DocumentDecoder {
public:
    explicit DocumentDecoder(std::string_view bytes) : bytes_(bytes) { names_.fill(Known::Other); }

    // Every element of a known kind, in the order opened.
    std::vector<Element> decode() {
        while (pos_ < bytes_.size()) op(unsigned_le(1));
        return std::move(elements_);
    }

private:
    static constexpr std::size_t kNotKept = SIZE_MAX;

    std::string_view take(std::size_t n) {
        if (n > bytes_.size() - pos_) throw Error("project document ends early");
        const std::string_view field = bytes_.substr(pos_, n);
        pos_ += n;
        return field;
    }
    std::uint64_t unsigned_le(std::size_t n) { return load_le(take(n), 0, n); }
    std::int64_t signed_le(std::size_t n) {
        const std::uint64_t value = unsigned_le(n);
        const std::uint64_t sign = std::uint64_t{1} << (8 * n - 1);
        return n == 8 ? static_cast<std::int64_t>(value) : static_cast<std::int64_t>((value ^ sign) - sign);
    }
    std::size_t length_le4() {
        const std::int64_t n = signed_le(4);
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    std::string text(std::string_view raw) const {
        if (char_size_ == 2) return utf16le_to_utf8(raw);
        if (char_size_ == 4) return utf32le_to_utf8(raw);
        return to_valid_utf8(raw);
    }

    void attribute(Known name, Value value) {
        if (open_.empty() || open_.back() == kNotKept) return;
        if (auto* slot = elements_[open_.back()].slot(name)) *slot = std::move(value);
    }

    void op(std::uint64_t code) {
        switch (code) {
            case kCharSize: char_size_ = static_cast<unsigned>(unsigned_le(1)); return;
            case kStartTag: {
                const Known kind = names_[unsigned_le(2)];
                const bool kept = kind == Known::Project || kind == Known::WaveTrack || kind == Known::NoteTrack ||
                                  kind == Known::Label || kind == Known::Effect;
                if (kept) elements_.push_back(Element{kind, {}});
                open_.push_back(kept ? elements_.size() - 1 : kNotKept);
                return;
            }
            case kEndTag:
                unsigned_le(2);
                if (!open_.empty()) open_.pop_back();
                return;
            case kTextAttribute: {
                const Known name = names_[unsigned_le(2)];
                const std::size_t n = length_le4();
                attribute(name, text(take(n)));
                return;
            }
            case kIntAttribute:
            case kLongAttribute:
            case kSizeAttribute: {
                const Known name = names_[unsigned_le(2)];
                attribute(name, static_cast<double>(signed_le(4)));
                return;
            }
            case kBoolAttribute: {
                const Known name = names_[unsigned_le(2)];
                attribute(name, static_cast<double>(unsigned_le(1)));
                return;
            }
            case kLongLongAttribute: {
                const Known name = names_[unsigned_le(2)];
                attribute(name, static_cast<double>(signed_le(8)));
                return;
            }
            case kFloatAttribute: {
                const Known name = names_[unsigned_le(2)];
                const auto bits = static_cast<std::uint32_t>(unsigned_le(4));
                unsigned_le(4);  // digit count, not used
                float value;
                std::memcpy(&value, &bits, sizeof value);
                attribute(name, static_cast<double>(value));
                return;
            }
            case kDoubleAttribute: {
                const Known name = names_[unsigned_le(2)];
                const std::uint64_t bits = unsigned_le(8);
                unsigned_le(4);  // digit count, not used
                double value;
                std::memcpy(&value, &bits, sizeof value);
                attribute(name, value);
                return;
            }
            case kData:
            case kRaw: take(length_le4()); return;
            case kPush:
            case kPop: return;
            case kName: {
                const auto id = static_cast<std::size_t>(unsigned_le(2));
                const auto n = static_cast<std::size_t>(unsigned_le(2));
                names_[id] = known_name(text(take(n)));
                return;
            }
            default: fail("unknown field type {} in the project document", code);
        }
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    unsigned char_size_ = 1;
    // What each name id stands for now; only known names matter.
    std::array<Known, 65536> names_;
    std::vector<Element> elements_;
    std::vector<std::size_t> open_;  // indexes into elements_, or kNotKept
};

// ---- the result ----

std::optional<double> as_number(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    if (const double* number = std::get_if<double>(&*value)) return *number;
    return parse_decimal_float(std::get<std::string>(*value));
}

std::optional<std::string> as_text(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    if (const double* number = std::get_if<double>(&*value)) return plain_decimal_text(*number);
    return std::get<std::string>(*value);
}

// The third "_"-separated field of an effect id when there is one, else the id.
std::string effect_name(const std::string& id) {
    std::size_t first = id.find('_');
    if (first == std::string::npos) return id;
    std::size_t second = id.find('_', first + 1);
    if (second == std::string::npos) return id;
    const std::size_t third_end = id.find('_', second + 1);
    const std::string third =
        id.substr(second + 1, third_end == std::string::npos ? std::string::npos : third_end - second - 1);
    return third.empty() ? id : third;
}

ParsedSession result_of(std::vector<Element>& elements) {
    ParsedSession session = ParsedSession::fresh(kSecondsUnit);
    std::uint32_t tracks = 0;
    bool skip_next_track = false;
    for (Element& element : elements) {
        switch (element.kind) {
            case Known::Project: {
                const auto rate = as_number(*element.slot(Known::Rate));
                session.sample_rate = rate ? std::optional(saturate_to_u32(*rate)) : std::nullopt;
                break;
            }
            case Known::WaveTrack:
            case Known::NoteTrack: {
                if (skip_next_track) {
                    skip_next_track = false;
                    break;
                }
                ++tracks;
                const auto linked = as_number(*element.slot(Known::Linked));
                skip_next_track = linked && *linked != 0;
                break;
            }
            case Known::Label: {
                const double t = as_number(*element.slot(Known::T)).value_or(0.0);
                const double t1 = as_number(*element.slot(Known::T1)).value_or(t);
                std::optional<double> end;
                if (t < t1) end = t1;
                session.markers.push_back(Marker{as_text(*element.slot(Known::Title)).value_or(""), t, end});
                break;
            }
            case Known::Effect: {
                const auto id = as_text(*element.slot(Known::Id));
                if (id && !id->empty()) session.plugins.push_back(effect_name(*id));
                break;
            }
            default: break;
        }
    }
    session.track_count = tracks;
    sort_markers(session.markers, MarkerOrder::TotalOrder);
    return finish_parsed_session(std::move(session));
}

}  // namespace

ParsedSession read_audacity_project(const fs::path& path, std::chrono::milliseconds busy_timeout) {
    const std::string document = read_document(path, busy_timeout);
    std::vector<Element> elements = DocumentDecoder(document).decode();
    return result_of(elements);
}

}  // namespace tolvane
