// The client of Audacity's scripting pipes against a fake Audacity serving
// real named pipes: the bytes written, the replies read, failures, silence,
// a closed pipe, and replies that come late.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "core/connect/audacity/audacity_pipe.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/fake_audacity.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::failure_text;
using testing::FakeAudacity;
using testing::FakeAudacityReply;

// A ceiling for replies that are expected to come. A passing command returns as soon as its reply
// is in, so the length costs nothing.
constexpr auto kPatient = 20s;
// Long enough for a loaded machine to see the silence is not a slow answer.
constexpr auto kShort = 300ms;

class AudacityPipeTest : public ::testing::Test {
protected:
    // Declared before the fake: members are destroyed in reverse order, so the fake goes first,
    // while the folder with its pipes still exists.
    testing::TempDir dir{"audacity-pipe"};
    // Null until `serve` or the test itself sets it; `paths` dereferences it and must not be
    // called earlier.
    std::unique_ptr<FakeAudacity> audacity;

    platform::ScriptPipePaths paths() const { return {audacity->commands_path(), audacity->replies_path()}; }

    // The fake is made first because connecting needs a command pipe that is already being read.
    AudacityPipe serve(FakeAudacity::Answer answer) {
        audacity = std::make_unique<FakeAudacity>(dir / "tmp", std::move(answer));
        return connect_audacity_pipe(paths());
    }
};

TEST_F(AudacityPipeTest, WritesTheCommandWithALineFeedAndGivesTheOutputOfAnOkReply) {
    AudacityPipe pipe = serve([](const std::string& command) {
        if (command == "Save:") return FakeAudacityReply{};
        return FakeAudacityReply{.lines = {"[ { \"kind\":\"wave\" },", "  { \"kind\":\"label\" } ]"}};
    });
    // A default reply has no output lines, which gives an empty string and not a failure.
    EXPECT_EQ(audacity_command(pipe, "Save:", kPatient), "");
    EXPECT_EQ(audacity_command(pipe, "GetInfo: Type=Tracks Format=JSON", kPatient),
              "[ { \"kind\":\"wave\" },\n  { \"kind\":\"label\" } ]");
    // Each command ends in exactly one line feed, while the output above has its two lines joined
    // by one and none at the end.
    EXPECT_EQ(audacity->received(), "Save:\nGetInfo: Type=Tracks Format=JSON\n");
}

TEST_F(AudacityPipeTest, ReadsTheReplyFraming) {
    struct Case {
        std::string raw;
        std::string outcome;  // the output, or "!" and the failure
    };
    // A failure takes the output as its message, or the status if there is none. Line feeds in it
    // become spaces: "a", a line of two spaces and "b" give "a", 1 + 2 + 1 = 4 spaces, "b". The
    // last case expects success for "NOT OK", and carriage returns that leave no trace in the
    // result.
    const std::vector<Case> cases = {
        {"Nothing to save\nBatchCommand finished: Failed!\n\n", "!Audacity: Nothing to save"},
        {"BatchCommand finished: Failed!\n\n", "!Audacity: Failed!"},
        {"a\n  \nb\nBatchCommand finished: Failed!\n\n", "!Audacity: a    b"},
        // Exactly the prefix ends the output, with an empty status.
        {"x\nBatchCommand finished:\n\n", "!Audacity: x"},
        // A shorter line is output.
        {"BatchCommand finished\nBatchCommand finished: OK\n\n", "BatchCommand finished"},
        // After the status, lines up to the first blank one are dropped; a
        // line of spaces is blank.
        {"one\n\ntwo\nBatchCommand finished:   OK  \nnoise\n   \n", "one\n\ntwo"},
        {"BatchCommand finished: NOT OK\r\n\r\n", ""},
    };
    // The answer below reads this by reference, so it moves on only once the reply to the current
    // case has been read. One pipe serves all the cases: bytes left over from one would spoil the
    // next.
    std::size_t next = 0;
    AudacityPipe pipe = serve([&](const std::string&) { return FakeAudacityReply{.raw = cases[next].raw}; });
    for (; next < cases.size(); ++next) {
        const Case& c = cases[next];
        std::string got;
        try {
            got = audacity_command(pipe, "Cmd:", kPatient);
        } catch (const Error& e) {
            // The mark tells a failure from output that happens to have the same text.
            got = "!" + e.text();
        }
        EXPECT_EQ(got, c.outcome) << c.raw;
    }
}

TEST_F(AudacityPipeTest, ACommandWithALineBreakIsRefusedBeforeAnythingIsWritten) {
    AudacityPipe pipe = serve([](const std::string&) { return FakeAudacityReply{}; });
    // A carriage return in the middle, a line feed at the end and one at the start: the place of
    // the break makes no difference.
    for (const std::string command : {"Save:\rNew:", "Save:\n", "\nSave:"}) {
        EXPECT_EQ(failure_text([&] { audacity_command(pipe, command, kPatient); }), "command must be one line");
    }
    EXPECT_EQ(audacity_command(pipe, "Save:", kPatient), "");
    // One line in all: the refused commands left no bytes behind, and the pipe still works after
    // them.
    EXPECT_EQ(audacity->received(), "Save:\n");
}

TEST_F(AudacityPipeTest, OnlyAPipeOfThisUsersThatAudacityServesOpens) {
    const std::string not_open(kAudacityPipeNotOpen);
    // Nothing there.
    EXPECT_EQ(failure_text([&] { connect_audacity_pipe({dir / "to", dir / "from"}); }), not_open);
    // A regular file, and a link to a served pipe.
    const fs::path file = dir.write_file("file", "");
    EXPECT_EQ(failure_text([&] { connect_audacity_pipe({file, dir / "from"}); }), not_open);
    audacity = std::make_unique<FakeAudacity>(dir / "tmp", [](const std::string&) { return FakeAudacityReply{}; });
    fs::create_symlink(audacity->commands_path(), dir / "link");
    // The pipe behind the link is being served, so it is the link itself that is refused.
    EXPECT_EQ(failure_text([&] { connect_audacity_pipe({dir / "link", audacity->replies_path()}); }), not_open);
    // A pipe nobody reads: Audacity is not there.
    ASSERT_EQ(::mkfifo((dir / "orphan").c_str(), 0600), 0);
    // Opening a named pipe for writing blocks while it has no reader, unless it is opened
    // non-blocking, which fails at once. A connect that blocked would hang here.
    EXPECT_EQ(failure_text([&] { connect_audacity_pipe({dir / "orphan", dir / "from"}); }), not_open);
}

TEST_F(AudacityPipeTest, SilenceAndAMissingReplyPipeAreNoAnswer) {
    AudacityPipe pipe = serve([](const std::string&) { return FakeAudacityReply{.silent = true}; });
    EXPECT_EQ(failure_text([&] { audacity_command(pipe, "Save:", kShort); }), "Audacity didn't answer in time");

    // Connecting succeeds without the reply pipe; its absence shows when a command waits for an
    // answer.
    AudacityPipe no_replies = connect_audacity_pipe({audacity->commands_path(), dir / "missing"});
    EXPECT_EQ(failure_text([&] { audacity_command(no_replies, "Save:", kPatient); }), "Audacity didn't answer in time");
}

TEST_F(AudacityPipeTest, AClosedPipeEndsTheWaitAndTheNextWriteFails) {
    AudacityPipe pipe = serve([](const std::string&) { return FakeAudacityReply{.close = true}; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_text([&] { audacity_command(pipe, "Save:", kPatient); }), "Audacity didn't answer in time");
    // The failure text is the same as for a timeout, so the time tells them apart: ending within
    // 10 of the 20 seconds means the closing ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kPatient / 2);
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process.
    // Getting this text means the write reported the error instead.
    EXPECT_EQ(failure_text([&] { audacity_command(pipe, "Save:", kPatient); }),
              "Audacity closed its scripting pipe: Broken pipe (os error 32)");
}

TEST_F(AudacityPipeTest, AReplyThatComesAfterItsCommandGaveUpNeverAnswersTheNextCommand) {
    AudacityPipe pipe = serve([](const std::string& command) {
        // A held reply stays with the fake until `release_held`, which lets the test choose when
        // the late reply arrives.
        if (command == "Slow:") return FakeAudacityReply{.lines = {"slow reply"}, .held = true};
        return FakeAudacityReply{.lines = {"reply to " + command}};
    });
    EXPECT_EQ(failure_text([&] { audacity_command(pipe, "Slow:", kShort); }), "Audacity didn't answer in time");
    // The next command is sent while the late reply is still on its way.
    auto next = std::async(std::launch::async, [&] { return audacity_command(pipe, "Next:", kPatient); });
    // Makes sure that both commands have reached the fake before the release. Otherwise "slow
    // reply" could arrive before "Next:" was sent, which is an easier order.
    ASSERT_TRUE(audacity->wait_for_commands(2));
    audacity->release_held();
    EXPECT_EQ(next.get(), "reply to Next:");
    // Two commands gave up before their replies came (the second waiting
    // its turn behind the first): both replies are skipped.
    EXPECT_EQ(failure_text([&] { audacity_command(pipe, "Slow:", kShort); }), "Audacity didn't answer in time");
    // This one also has the reply to the earlier "Slow:" ahead of it, so two replies are now owed.
    EXPECT_EQ(failure_text([&] { audacity_command(pipe, "Slow:", kShort); }), "Audacity didn't answer in time");
    // Replaced before the release: the new answer holds nothing, so a command the fake takes up
    // from here on is answered at once.
    audacity->set_answer(
        [](const std::string& command) { return FakeAudacityReply{.lines = {"reply to " + command}}; });
    audacity->release_held();
    EXPECT_EQ(audacity_command(pipe, "Last:", kPatient), "reply to Last:");
}

TEST(AudacityQuoting, QuotesValuesAndRefusesPathsWithDoubleQuotes) {
    // Double quotes inside a value become single ones, since a double quote would end the value
    // early.
    EXPECT_EQ(audacity_quote("Verse \"2\" take"), "\"Verse '2' take\"");
    EXPECT_EQ(audacity_quote(""), "\"\"");
    EXPECT_EQ(audacity_import_command("/music/kick.wav"), "Import2: Filename=\"/music/kick.wav\"");
    EXPECT_EQ(audacity_save_project_command("/p/Song_v002.aup3"),
              "SaveProject2: Filename=\"/p/Song_v002.aup3\" AddToHistory=1");
    // Paths are refused and not rewritten as other values are, because a path with changed quotes
    // would name another file.
    for (const auto& build : {audacity_import_command, audacity_save_project_command}) {
        try {
            build("/p/12\" Mix.aup3");
            // Reports the failure and goes on, so the second builder is still tried.
            ADD_FAILURE() << "a path with a double quote was taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(),
                      "Audacity can't take a path with a double quote (\") in it: /p/12\" Mix.aup3. Rename it "
                      "first, then try again.");
        }
    }
}

TEST(AudacityLabels, ReadsTheLabelTracksOfAReply) {
    struct Case {
        std::string reply;
        std::vector<AudacityLabel> labels;
    };
    // Labels of all tracks come out as one list in reply order, keeping the start and the text:
    // [1.5,2,"Verse"] gives 1.5 and "Verse". A malformed entry keeps its place with 0 or an empty
    // text for what can't be read, so 5 gives {0, ""} and ["a",1,"b"] gives {0, "b"}. Dropping it
    // would shift the positions of the labels after it.
    const std::vector<Case> cases = {
        {R"([[1,[[1.5,2,"Verse"],[3,3,""]]],[4,[[0,0,"x"]]]])", {{1.5, "Verse"}, {3, ""}, {0, "x"}}},
        {" \n[] ", {}},
        {"not json", {}},
        {R"({"a":1})", {}},
        // Tracks without a label list; entries that are not arrays, or short.
        {R"([[1],[1,"x"],7,[1,[5,[],[2.5],["a",1,"b"],[1,2,3]]]])", {{0, ""}, {0, ""}, {2.5, ""}, {0, "b"}, {1, ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_audacity_labels(c.reply), c.labels) << c.reply;
}

// The label's number has to be worked out from the lists before and after. Before: 2.0 unnamed,
// 4.0 "Chorus"; after: 2.0 unnamed twice, then 4.0 "Chorus". They first differ at position 1, and
// that is the label to name; position 0 was there already.
TEST_F(AudacityPipeTest, NamesTheLabelItAddedAmongUnnamedOnesAtTheSamePlace) {
    std::string labels = R"([[1,[[2.0,2.0,""],[4.0,4.0,"Chorus"]]]])";
    AudacityPipe pipe = serve([&](const std::string& command) {
        // Changes the list that later GetInfo commands return, so the second reading has one label
        // more than the first.
        if (command == "AddLabel:") labels = R"([[1,[[2.0,2.0,""],[2.0,2.0,""],[4.0,4.0,"Chorus"]]]])";
        if (command.starts_with("GetInfo:")) return FakeAudacityReply{.lines = {labels}};
        return FakeAudacityReply{};
    });
    // The line break "\r\n" becomes one space, not two, and so does the lone "\n"; a break left in
    // would make the command more than one line.
    audacity_add_label(pipe, "Take \"3\"\r\nvocal\nend");
    EXPECT_EQ(audacity->commands(), (std::vector<std::string>{"GetInfo: Type=Labels Format=JSON",
                                                              "AddLabel:", "GetInfo: Type=Labels Format=JSON",
                                                              "SetLabel: Label=1 Text=\"Take '3' vocal end\""}));
}

TEST_F(AudacityPipeTest, ALabelListThatDoesNotReadLeavesTheLabelUnnamed) {
    AudacityPipe pipe = serve([](const std::string& command) {
        // Reads as an empty list both before and after the adding, so there is no position to
        // name.
        if (command.starts_with("GetInfo:")) return FakeAudacityReply{.lines = {"no labels here"}};
        return FakeAudacityReply{};
    });
    // Must return without throwing: the label has been added by then, and only its name is
    // missing.
    audacity_add_label(pipe, "Note");
    // No SetLabel follows, since a guessed number could rename a label of the user's.
    EXPECT_EQ(audacity->commands(), (std::vector<std::string>{"GetInfo: Type=Labels Format=JSON",
                                                              "AddLabel:", "GetInfo: Type=Labels Format=JSON"}));
}

}  // namespace
}  // namespace tolvane
