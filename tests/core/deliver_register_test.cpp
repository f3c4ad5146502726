// The deliveries register: rows read back into deliveries (stored file
// lists read strictly, but never failing a listing), the by-client view,
// status changes and revisions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/deliver/delivery_register.h"
#include "core/index/database.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::failure_text;
using testing::TempDir;

// These tests run the register against a new SQLite database for each test and judge it through
// what list_deliveries returns. kStoredFile is one complete file record; set in square brackets it
// becomes the text of a files_json column. Normal rows go in through insert_delivery, while
// damaged values are planted with direct UPDATE statements, because the insert takes a typed
// Delivery and could not carry them. Listed rows then feed the client grouping, and the status,
// deletion and revision calls are checked by listing again or by the error text they raise.
constexpr const char* kStoredFile =
    R"({"name":"a.wav","path":"/d/a.wav","item":"WAV","title":"Song","source":"/b/a.wav","format":"WAV",)"
    R"("sampleRate":48000,"bits":24,"kbps":null,"channels":2,"seconds":1.5,)"
    R"("before":{"integrated":-20.0,"range":3.1,"truePeak":-2.0,"samplePeak":-2.5},)"
    R"("after":{"integrated":-14.0,"range":3.1,"truePeak":-1.0,"samplePeak":-1.5},)"
    R"x("gainDb":6.0,"checks":[{"label":"True peak","ok":true,"detail":"-1.0 dBTP (ceiling -1.0)"}],"ok":true})x";

class RegisterTest : public ::testing::Test {
protected:
    // Declared before db, which opens a file inside this folder: members are built in this order
    // and destroyed in reverse, so the database goes first.
    TempDir dir{"register"};
    Database db = open_index_db(dir / "index.sqlite");

    // A plain valid row. The zip, files, problems and note keep their defaults, which the tests
    // rely on when they expect no zip or set only the field they study.
    static Delivery delivery(std::string id, std::string project, std::string client, std::int64_t at) {
        Delivery d;
        d.id = std::move(id);
        d.project_id = std::move(project);
        d.project_name = "Project " + d.project_id;
        d.client = std::move(client);
        d.spec = "Stems";
        d.revision = 1;
        d.created_at = at;
        d.folder = "/d";
        d.sheet = "/d/Delivery sheet.txt";
        d.status = "ready";
        d.status_at = at;
        return d;
    }

    // Writes the text straight into the column, so the reader meets content that insert_delivery
    // would not write.
    void raw_files_json(const std::string& id, const std::string& text) {
        db.prepare("UPDATE deliveries SET files_json = ?2 WHERE id = ?1").bind(1, id).bind(2, text).run();
    }
    std::vector<FileResult> files_of(const std::string& id) {
        for (const auto& d : list_deliveries(db, std::nullopt)) {
            if (d.id == id) return d.files;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, hence the empty
        // list returned after it.
        ADD_FAILURE() << "no delivery " << id;
        return {};
    }
};

TEST_F(RegisterTest, ADeliveryReadsBackAsStored) {
    Delivery d = delivery("d1", "p1", "Nova", 1000);
    d.zip = "/Deliverables/x.zip";
    d.files = parse_file_results(std::string("[") + kStoredFile + "]");
    // The single file could not give a count of 7, so a recount would show.
    d.problems = 7;  // stored, never recounted
    insert_delivery(db, d);
    insert_delivery(db, delivery("d2", "p1", "Nova", 2000));
    const auto all = list_deliveries(db, std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    // Newest first: d2 was created at 2000, d1 at 1000.
    EXPECT_EQ(all[0].id, "d2");
    EXPECT_EQ(all[1], d);
    EXPECT_EQ(all[0].zip, std::nullopt);
    // Pins key names, key order and number form. The file part must come out as kStoredFile byte
    // for byte, so -20.0 may not turn into -20.
    EXPECT_EQ(Json(all[1]).dump(),
              std::string(R"({"id":"d1","projectId":"p1","projectName":"Project p1","client":"Nova","spec":"Stems",)"
                          R"("revision":1,"createdAt":1000,"folder":"/d","zip":"/Deliverables/x.zip",)"
                          R"("sheet":"/d/Delivery sheet.txt","files":[)") +
                  kStoredFile + R"(],"problems":7,"status":"ready","statusAt":1000,"note":""})");
    // The second argument filters by project id. An unknown project gives an empty list, not an
    // error.
    EXPECT_TRUE(list_deliveries(db, std::string("other")).empty());
    EXPECT_EQ(list_deliveries(db, std::string("p1")).size(), 2u);
}

// A stored list that does not read strictly lists the delivery without
// files; its problem count stays the stored one.
TEST_F(RegisterTest, StoredFileListsAreReadStrictly) {
    const std::string file = kStoredFile;
    // Changes the first match only: "1.5" hits the seconds, not the later sample peak of -1.5. A
    // pattern that is not found makes std::string::replace throw, so a mistyped case cannot pass
    // by testing unchanged text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = file;
        text.replace(text.find(from), from.size(), to);
        return "[" + text + "]";
    };
    // Bits, kbps, the integrated loudness and the peaks may be missing, but a range must be
    // present and a number. Unknown keys are ignored. One bad field drops the whole list, such as
    // a sample rate of 4294967296, which is one more than 32 bits can hold.
    struct Case {
        const char* what;
        std::string json;
        bool reads;
    } cases[] = {
        {"as written", "[" + file + "]", true},
        {"empty list", "[]", true},
        {"white space after", "[" + file + "] \r\n\t", true},
        {"text after", "[" + file + "] x", false},
        {"without bits and kbps", replaced(R"("bits":24,"kbps":null,)", ""), true},
        {"without integrated, peaks",
         replaced(R"({"integrated":-20.0,"range":3.1,"truePeak":-2.0,"samplePeak":-2.5})", R"({"range":3.1})"), true},
        {"range null", replaced(R"("integrated":-20.0,"range":3.1)", R"("integrated":-20.0,"range":null)"), false},
        {"without range", replaced(R"("integrated":-20.0,"range":3.1,)", R"("integrated":-20.0,)"), false},
        {"extra keys", replaced(R"("ok":true})", R"("ok":true,"extra":{"x":1}})"), true},
        {"sample rate too large", replaced("48000", "4294967296"), false},
        {"channels negative", replaced(R"("channels":2)", R"("channels":-2)"), false},
        {"seconds as text", replaced("1.5", R"("1.5")"), false},
        {"check without detail", replaced(R"x(,"detail":"-1.0 dBTP (ceiling -1.0)")x", ""), false},
        {"not JSON", "nonsense", false},
    };
    Delivery d = delivery("d1", "p1", "Nova", 1000);
    // No list below holds three files, so a listed 3 can only come from the stored column.
    d.problems = 3;
    insert_delivery(db, d);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        raw_files_json("d1", c.json);
        const auto listed = list_deliveries(db, std::nullopt);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].problems, 3u);
        // "[]" reads well but holds no file. It is two characters long, so the size test tells it
        // from the lists with one file.
        const bool has_file = c.json.size() > 2 && c.reads;
        EXPECT_EQ(listed[0].files.size(), has_file ? 1u : 0u);
    }
    // Missing keys must come back as no value, not as 0.
    raw_files_json("d1", replaced(R"("bits":24,"kbps":null,)", ""));
    EXPECT_EQ(files_of("d1")[0].bits, std::nullopt);
    EXPECT_EQ(files_of("d1")[0].kbps, std::nullopt);
}

// A figure that is not finite is stored as null where the reader allows
// it, and a range as 0.0, so one odd file never empties the stored list.
TEST_F(RegisterTest, FiguresThatAreNotFiniteStillReadBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    FileResult f = parse_file_results(std::string("[") + kStoredFile + "]")[0];
    // In the order integrated, range, true peak, sample peak. The infinities and NaNs are spread
    // so that both kinds reach the optional fields.
    f.after = Measured{-inf, nan, inf, nan};
    f.before.range = inf;
    f.seconds = nan;
    f.gain_db = -inf;
    Delivery d = delivery("d1", "p1", "Nova", 1000);
    d.files = {f};
    insert_delivery(db, d);
    const auto files = files_of("d1");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].after, (Measured{std::nullopt, 0.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(files[0].before.range, 0.0);
    // Seconds and gain come back as 0.0 as well, like a range.
    EXPECT_EQ(files[0].seconds, 0.0);
    EXPECT_EQ(files[0].gain_db, 0.0);
}

// Unlike a damaged file list, a damaged plain column fails the whole listing. Each UPDATE repairs
// the column broken before it, so every failure has a single cause, and the last one shows that
// the row lists again once all are repaired.
TEST_F(RegisterTest, ColumnsOfTheWrongTypeFailTheListing) {
    insert_delivery(db, delivery("d1", "p1", "Nova", 1000));
    db.exec("UPDATE deliveries SET revision = 4294967296");
    EXPECT_NE(failure_text([&] { list_deliveries(db, std::nullopt); }), "(no failure)");
    // SQLite keeps text that is not a number as text, even in a column meant for integers.
    db.exec("UPDATE deliveries SET revision = 1, created_at = 'soon'");
    EXPECT_NE(failure_text([&] { list_deliveries(db, std::nullopt); }), "(no failure)");
    db.exec("UPDATE deliveries SET created_at = 5, problems = -1");
    EXPECT_NE(failure_text([&] { list_deliveries(db, std::nullopt); }), "(no failure)");
    db.exec("UPDATE deliveries SET problems = 0");
    EXPECT_EQ(list_deliveries(db, std::nullopt).size(), 1u);
}

// Groups are ordered by their newest delivery: One at 900, the blank client at 500, many at 400,
// Many at 300. Many comes last although it has the most rows. Names that differ only in case stay
// apart, and an empty client is a group of its own.
TEST_F(RegisterTest, GroupsByExactClientNewestGroupFirst) {
    EXPECT_TRUE(group_by_client({}).empty());
    insert_delivery(db, delivery("old1", "p1", "Many", 100));
    insert_delivery(db, delivery("old2", "p1", "Many", 200));
    insert_delivery(db, delivery("old3", "p2", "Many", 300));
    insert_delivery(db, delivery("recent", "p3", "One", 900));
    insert_delivery(db, delivery("blank", "p4", "", 500));
    insert_delivery(db, delivery("lower", "p5", "many", 400));
    const auto groups = group_by_client(list_deliveries(db, std::nullopt));
    std::vector<std::string> order;
    for (const auto& g : groups) {
        std::string ids;
        for (const auto& d : g.deliveries) ids += d.id + " ";
        order.push_back(g.client + ": " + ids);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"One: recent ", ": blank ", "many: lower ", "Many: old3 old2 old1 "}));
    // rfind from position 0 that returns 0 is a test for "starts with".
    EXPECT_EQ(Json(groups[0]).dump().rfind(R"({"client":"One","deliveries":[{"id":"recent")", 0), 0u);
}

TEST_F(RegisterTest, StatusNoteAndDeletion) {
    Delivery d = delivery("d1", "p1", "Nova", 1000);
    d.note = "first";
    insert_delivery(db, d);
    EXPECT_TRUE(is_delivery_status("approved"));
    // Status names are case-sensitive: "sent" is used below, "Sent" is refused.
    EXPECT_FALSE(is_delivery_status("Sent"));

    // Passing no note keeps the stored one, while the status time still moves.
    set_delivery_status(db, "d1", "sent", std::nullopt, 2000);
    auto row = list_deliveries(db, std::nullopt)[0];
    EXPECT_EQ(row.status, "sent");
    EXPECT_EQ(row.status_at, 2000);
    EXPECT_EQ(row.note, "first");
    // Setting the same status again is allowed and renews its time.
    set_delivery_status(db, "d1", "sent", std::string("client asked for more bass"), 3000);
    row = list_deliveries(db, std::nullopt)[0];
    EXPECT_EQ(row.status_at, 3000);
    EXPECT_EQ(row.note, "client asked for more bass");
    // An empty note clears the stored one, so it differs from passing none.
    set_delivery_status(db, "d1", "changes", std::string(""), 4000);
    EXPECT_EQ(list_deliveries(db, std::nullopt)[0].note, "");

    delete_delivery(db, "d1");
    EXPECT_TRUE(list_deliveries(db, std::nullopt).empty());
    EXPECT_EQ(failure_text([&] { set_delivery_status(db, "d1", "sent", std::nullopt, 5000); }), "No such delivery");
    // Deleting a row that is already gone is no error, while changing its status is.
    EXPECT_EQ(failure_text([&] { delete_delivery(db, "d1"); }), "(no failure)");
}

TEST_F(RegisterTest, RevisionsCountPerProjectAndSpecName) {
    EXPECT_EQ(next_revision(db, "p1", "Stems"), 1u);
    Delivery d = delivery("d1", "p1", "Nova", 1000);
    d.revision = 4;
    insert_delivery(db, d);
    // The next number follows the stored revision, not the count of rows: one row at revision 4
    // gives 5, where counting would give 2.
    EXPECT_EQ(next_revision(db, "p1", "Stems"), 5u);
    EXPECT_EQ(next_revision(db, "p1", "stems"), 1u);
    EXPECT_EQ(next_revision(db, "p2", "Stems"), 1u);
    // A revision that cannot be read must fail; starting again at 1 could hand out a number
    // already used.
    db.exec("UPDATE deliveries SET revision = 'four'");
    EXPECT_NE(failure_text([&] { next_revision(db, "p1", "Stems"); }), "(no failure)");
}

}  // namespace
}  // namespace tolvane
