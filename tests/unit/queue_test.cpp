// The window's queue of links: its order and states, what may be done with
// an entry in which state, and its file written and read back, also when
// the file is broken or cut short.
#include "core/run/queue.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// Collects the links in queue order, so a whole order can be compared as one vector.
std::vector<std::string> Links(const LinkQueue& queue) {
    std::vector<std::string> links;
    for (const QueueEntry& entry : queue.Entries())
        links.push_back(entry.link);
    return links;
}

// Collects the states in queue order, for the same one-vector comparison.
std::vector<QueueState> States(const LinkQueue& queue) {
    std::vector<QueueState> states;
    for (const QueueEntry& entry : queue.Entries())
        states.push_back(entry.state);
    return states;
}

// Returns the id of the first entry with this link, or 0 when none matches.
std::uint64_t IdOf(const LinkQueue& queue, const std::string& link) {
    for (const QueueEntry& entry : queue.Entries())
        if (entry.link == link)
            return entry.id;
    return 0;
}

// Add returns one id per link, in the order given. NextWaiting skips entries in any other state
// and gives nullptr once none waits, and WaitingCount counts only Waiting entries.
TEST(LinkQueue, EntriesRunInTheOrderTheyCameAndTheNextIsTheFirstWaiting) {
    LinkQueue queue;
    const std::vector<std::uint64_t> ids = queue.Add({"http://a/1", "http://a/2", "http://a/3"});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(Links(queue), (std::vector<std::string>{"http://a/1", "http://a/2", "http://a/3"}));
    EXPECT_EQ(queue.WaitingCount(), 3);
    queue.Find(ids[0])->state = QueueState::Downloading;
    ASSERT_NE(queue.NextWaiting(), nullptr);
    EXPECT_EQ(queue.NextWaiting()->id, ids[1]);
    queue.Find(ids[1])->state = QueueState::Failed;
    EXPECT_EQ(queue.NextWaiting()->id, ids[2]);
    queue.Find(ids[2])->state = QueueState::Saved;
    EXPECT_EQ(queue.NextWaiting(), nullptr);
    EXPECT_EQ(queue.WaitingCount(), 0);
    // Ids stay unique after a removal.
    queue.Find(ids[1])->state = QueueState::Stopped;
    ASSERT_TRUE(queue.Remove(ids[1]));
    // An id taken from the entry count would repeat once one of three entries is removed, so the
    // new id must differ from ids[2].
    EXPECT_NE(queue.Add({"http://a/4"}).front(), ids[2]);
}

// What each action does to an entry in each state.
struct ActionCase {
    // The state the entry is put in before either action.
    QueueState state;
    // Whether Remove succeeds and empties the queue.
    bool removes;
    // Whether Retry succeeds and resets the entry.
    bool retries;
};

// Reading, Downloading and Converting count as under way, and both actions refuse them. A Waiting
// entry may be removed but not retried, and the four finished states allow both actions.
TEST(LinkQueue, OnlyEntriesThatAreNotUnderWayMayBeRemovedOrRetried) {
    const ActionCase cases[] = {
        {QueueState::Waiting, true, false},      {QueueState::Reading, false, false},
        {QueueState::Downloading, false, false}, {QueueState::Converting, false, false},
        {QueueState::Saved, true, true},         {QueueState::Failed, true, true},
        {QueueState::Stopped, true, true},       {QueueState::Skipped, true, true},
    };
    for (const ActionCase& test : cases) {
        SCOPED_TRACE(std::string(QueueStateName(test.state)));
        LinkQueue queue;
        const std::uint64_t id = queue.Add({"http://a/1"}).front();
        QueueEntry& entry = *queue.Find(id);
        entry.state = test.state;
        // These fields are filled in so that Retry's clearing of them is visible.
        entry.percent = 40;
        entry.size = 1000;
        entry.savedPath = "/x/y.flv";
        entry.reason = "why";

        // Retry runs on a copy, so the Remove check below starts from the unchanged entry.
        LinkQueue retried = queue;
        EXPECT_EQ(retried.Retry(id), test.retries);
        const QueueEntry& after = *retried.Find(id);
        if (test.retries) {
            EXPECT_EQ(after.state, QueueState::Waiting);
            // A retried entry has an unknown percent (-1), size 0, and empty path and reason, and
            // it becomes the next entry to run.
            EXPECT_EQ(after.percent, -1);
            EXPECT_EQ(after.size, 0);
            EXPECT_EQ(after.savedPath, "");
            EXPECT_EQ(after.reason, "");
            EXPECT_EQ(retried.NextWaiting(), retried.Find(id));
        } else {
            // A refused retry must leave every field exactly as it was.
            EXPECT_EQ(after, entry);
        }

        EXPECT_EQ(queue.Remove(id), test.removes);
        EXPECT_EQ(queue.Entries().size(), test.removes ? 0u : 1u);
    }
}

// MoveUp returns true only when the entry moved up one place. At the top, or for an unknown id, it
// returns false and the order stays as it was.
TEST(LinkQueue, MoveUpSwapsWithTheEntryAboveAndStopsAtTheTop) {
    LinkQueue queue;
    queue.Add({"1", "2", "3"});
    EXPECT_TRUE(queue.MoveUp(IdOf(queue, "3")));
    EXPECT_EQ(Links(queue), (std::vector<std::string>{"1", "3", "2"}));
    EXPECT_TRUE(queue.MoveUp(IdOf(queue, "3")));
    EXPECT_EQ(Links(queue), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_FALSE(queue.MoveUp(IdOf(queue, "3")));
    EXPECT_FALSE(queue.MoveUp(12345));
    EXPECT_EQ(Links(queue), (std::vector<std::string>{"3", "1", "2"}));
    // The first waiting one now runs first.
    EXPECT_EQ(queue.NextWaiting()->link, "3");
}

// StopWaiting changes only Waiting entries, to Stopped. Saved and Downloading keep their states,
// and nothing is left for NextWaiting.
TEST(LinkQueue, StoppingTheQueueStopsTheWaitingAndLeavesTheRest) {
    LinkQueue queue;
    queue.Add({"1", "2", "3", "4"});
    queue.Find(IdOf(queue, "1"))->state = QueueState::Saved;
    queue.Find(IdOf(queue, "2"))->state = QueueState::Downloading;
    queue.StopWaiting();
    EXPECT_EQ(States(queue), (std::vector<QueueState>{QueueState::Saved, QueueState::Downloading,
                                                      QueueState::Stopped, QueueState::Stopped}));
    EXPECT_EQ(queue.NextWaiting(), nullptr);
}

// TallyOf counts Saved and Failed entries among the given ids only: here {2,1} for all five ids,
// and {1,1} for the first and fourth. RequeueUnderWay puts Reading and Converting back to Waiting
// and resets percent from 70 to -1, leaving the finished entries alone.
TEST(LinkQueue, RunsBrokenOffWaitAgainAndTheTallyCountsSavedAndFailed) {
    LinkQueue queue;
    const std::vector<std::uint64_t> ids = queue.Add({"1", "2", "3", "4", "5"});
    const QueueState states[] = {QueueState::Saved, QueueState::Reading, QueueState::Converting,
                                 QueueState::Failed, QueueState::Saved};
    for (std::size_t i = 0; i < ids.size(); ++i)
        queue.Find(ids[i])->state = states[i];
    queue.Find(ids[2])->percent = 70;
    EXPECT_EQ(queue.TallyOf(ids), (QueueTally{2, 1}));
    EXPECT_EQ(queue.TallyOf({ids[0], ids[3]}), (QueueTally{1, 1}));
    queue.RequeueUnderWay();
    EXPECT_EQ(States(queue),
              (std::vector<QueueState>{QueueState::Saved, QueueState::Waiting, QueueState::Waiting,
                                       QueueState::Failed, QueueState::Saved}));
    EXPECT_EQ(queue.Find(ids[2])->percent, -1);
}

// ---------------------------------------------------------------------------
// The file.

LinkQueue EveryState() {
    // Builds one entry for each state, with Cyrillic text, '=' and '&' in the link, and a size
    // beyond 32 bits. Each of these must pass through the file unchanged.
    LinkQueue queue;
    std::uint64_t index = 0;
    for (const QueueState state :
         {QueueState::Waiting, QueueState::Reading, QueueState::Downloading, QueueState::Converting,
          QueueState::Saved, QueueState::Failed, QueueState::Stopped, QueueState::Skipped}) {
        QueueEntry entry;
        entry.link = "http://www.vbox7.com/play:clip" + std::to_string(++index) + "?a=1&b=2";
        entry.title = "Клип = " + std::to_string(index) + " [част]";
        entry.state = state;
        entry.percent = state == QueueState::Downloading ? 35 : -1;
        entry.size = state == QueueState::Saved ? 123456789012 : 0;
        entry.savedPath = state == QueueState::Saved ? "/home/u/Видео/Клип (2).flv" : "";
        entry.reason = state == QueueState::Failed ? "Сървърът отказа (404)." : "";
        // Append is used rather than Add, so every field set here goes into the queue.
        queue.Append(entry);
    }
    return queue;
}

// Writing with QueueText and reading back must give an equal queue, and writing that queue again
// must give identical text. An empty queue reads back empty.
TEST(QueueFile, EveryStateAndValueComesBack) {
    const LinkQueue queue = EveryState();
    const LinkQueue back = ReadQueueText(QueueText(queue));
    EXPECT_EQ(back, queue);
    // Read twice gives the same text: nothing drifts.
    EXPECT_EQ(QueueText(back), QueueText(queue));
    EXPECT_EQ(ReadQueueText(QueueText(LinkQueue())).Entries().size(), 0u);
}

// Line breaks, carriage returns and other control characters such as \x01 and tab are dropped from
// values, and surrounding blanks are trimmed. As a result, the title's "state = saved" stays part
// of the title and the entry is still Waiting.
TEST(QueueFile, ValuesNeverBreakIntoLinesOfTheirOwn) {
    LinkQueue queue;
    QueueEntry entry;
    entry.link = "http://a/1";
    entry.title = "Title\n[end]\nlink = http://evil/\r\nstate = saved\x01";
    entry.reason = "  two\tparts  ";
    queue.Append(entry);
    const LinkQueue back = ReadQueueText(QueueText(queue));
    ASSERT_EQ(back.Entries().size(), 1u);
    EXPECT_EQ(back.Entries()[0].link, "http://a/1");
    EXPECT_EQ(back.Entries()[0].title, "Title[end]link = http://evil/state = saved");
    EXPECT_EQ(back.Entries()[0].state, QueueState::Waiting);
    EXPECT_EQ(back.Entries()[0].reason, "twoparts");
}

struct BrokenFile {
    // The case name shown on failure.
    const char* what;
    std::string text;
    // The links expected back, in order.
    std::vector<std::string> links;
};

// Reading keeps only whole entries. The last entry counts only once [end] follows it, even without
// a final newline. An entry needs a non-empty link and a known state. Lines before any [entry],
// unknown keys and groups, and junk lines are skipped, and nothing after [end] is read.
TEST(QueueFile, ABrokenOrCutFileGivesWhatIsWhole) {
    const std::string two = "[entry]\nlink = http://a/1\nstate = waiting\n"
                            "[entry]\nlink = http://a/22\nstate = failed\nreason = r\n";
    const BrokenFile cases[] = {
        {"whole", two + "[end]\n", {"http://a/1", "http://a/22"}},
        {"CR LF and blanks",
         "  [entry]  \r\n link=http://a/1 \r\nstate=saved\r\n[end]",
         {"http://a/1"}},
        {"cut in the last link",
         "[entry]\nlink = http://a/1\nstate = waiting\n[entry]\nlink = http://a/2",
         {"http://a/1"}},
        {"cut after the last entry", two, {"http://a/1"}},
        {"empty", "", {}},
        {"no entry group", "link = http://a/1\nstate = waiting\n[end]\n", {}},
        {"no link", "[entry]\nstate = waiting\n[entry]\nlink =\nstate = waiting\n[end]\n", {}},
        {"unknown state", "[entry]\nlink = http://a/1\nstate = flying\n[end]\n", {}},
        {"no state", "[entry]\nlink = http://a/1\n[end]\n", {}},
        {"unknown keys and groups",
         "[other]\nlink = http://b/\n[entry]\ncolour = red\nlink = http://a/1\nstate = stopped\n"
         "junk line\n[end]\n",
         {"http://a/1"}},
        {"after the end", "[end]\n[entry]\nlink = http://a/1\nstate = waiting\n", {}},
        {"binary", std::string("\0\xff[entry]\n\0link\n", 15), {}},
    };
    for (const BrokenFile& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(Links(ReadQueueText(test.text)), test.links);
    }
}

// A percent that is not an integer in 0..100 reads as -1. A size that is negative, not a number or
// too large reads as 0. A trailing blank, as in "12 ", is trimmed first.
TEST(QueueFile, NumbersOutOfRangeAreUnknown) {
    const struct {
        std::string percent, size;
        int wantPercent;
        std::int64_t wantSize;
    } cases[] = {
        {"50", "1000", 50, 1000},
        {"101", "-5", -1, 0},
        {"-1", "0", -1, 0},
        {"5x", "12 ", -1, 12},
        {"", "99999999999999999999", -1, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.percent + "/" + test.size);
        const LinkQueue queue =
            ReadQueueText("[entry]\nlink = l\nstate = downloading\npercent = " + test.percent +
                          "\nsize = " + test.size + "\n[end]\n");
        ASSERT_EQ(queue.Entries().size(), 1u);
        EXPECT_EQ(queue.Entries()[0].percent, test.wantPercent);
        EXPECT_EQ(queue.Entries()[0].size, test.wantSize);
    }
}

TEST(QueueFile, SavedAtomicallyAndLoadedBack) {
    test::TempFolder folder("tarnix-queue");
    const fs::path file = QueueFileIn(fs::path(folder.path()));
    // A file that does not exist yet must load as an empty queue rather than fail.
    EXPECT_EQ(LoadQueue(file).Entries().size(), 0u) << "a missing file is an empty queue";
    const LinkQueue queue = EveryState();
    ASSERT_TRUE(SaveQueue(file, queue));
    EXPECT_EQ(LoadQueue(file), queue);
    // A second save replaces the file whole and leaves no temporary file.
    LinkQueue shorter;
    shorter.Add({"http://a/only"});
    ASSERT_TRUE(SaveQueue(file, shorter));
    EXPECT_EQ(Links(LoadQueue(file)), (std::vector<std::string>{"http://a/only"}));
    // Lists the folder to show that only queue.ini remains after the two saves.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder.path()))
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"queue.ini"}));
    // A folder that cannot hold it: the save fails, nothing is half written.
    EXPECT_FALSE(SaveQueue(fs::path(folder.path()) / "missing" / "queue.ini", queue));
}

} // namespace
} // namespace tarnix
