/*
 * Checks how a list of media choices is named and picked from. NameChoicesApart renames choices in
 * place so that each ChoiceName is unique and FindChoice returns that very element. NearestChoice
 * maps "best", "worst" or a height to an entry, and ChoiceNamesApart returns printable, distinct
 * labels. The first two tests build choices through MakeMediaChoice from an address, whose
 * extension shows up in the names as the type.
 */
#include "core/formats/media_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix {
namespace {

// Only the file name and height vary; the braces leave MakeMediaChoice's second argument empty.
MediaChoice Choice(const std::string& file, int height) {
    return MakeMediaChoice("https://v.example/" + file, {}, height);
}

std::vector<std::string> Names(const std::vector<MediaChoice>& choices) {
    std::vector<std::string> names;
    for (const MediaChoice& choice : choices)
        names.push_back(ChoiceName(choice));
    return names;
}

// A height alone names a choice while it is unique. A clash appends the type, and a clash of both
// height and type appends a count from (2), with the first choice keeping the plainer name.
TEST(NameChoicesApart, EveryChoiceGetsANameOfItsOwnThatPicksIt) {
    const struct {
        const char* what;
        std::vector<MediaChoice> choices;
        std::vector<std::string> names;
    } cases[] = {
        {"distinct names stay",
         {Choice("a.mp4", 720), Choice("b.mp4", 480), Choice("c.webm", 0)},
         {"720p", "480p", "WebM"}},
        {"same height, other type",
         {Choice("a.mp4", 1080), Choice("a.webm", 1080), Choice("b.mp4", 480)},
         {"1080p", "1080p WebM", "480p"}},
        {"same type without height",
         {Choice("a.mp4", 0), Choice("b.mp4", 0), Choice("c.mp4", 0)},
         {"MP4", "MP4 (2)", "MP4 (3)"}},
        {"same height and type",
         {Choice("a.mp4", 720), Choice("b.mp4", 720), Choice("c.webm", 720), Choice("d.webm", 720)},
         {"720p", "720p MP4", "720p WebM", "720p WebM (2)"}},
        // A name made apart never takes one a later choice has by itself.
        {"a made name already taken",
         {Choice("a.mp4", 720), Choice("b.webm", 720), Choice("c.webm", 0)},
         {"720p", "720p WebM", "WebM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, as the rows are const and NameChoicesApart changes the names in place.
        std::vector<MediaChoice> choices = c.choices;
        NameChoicesApart(choices);
        EXPECT_EQ(Names(choices), c.names);
        // Comparing addresses proves each name leads back to its own element, not merely to one
        // with equal fields.
        for (const MediaChoice& choice : choices)
            EXPECT_EQ(FindChoice(choices, ChoiceName(choice)), &choice) << ChoiceName(choice);
    }
}

TEST(NearestChoice, BestWorstAndAHeightNotOfferedTakeTheNearest) {
    // Best first, as readers give them; one without a height.
    const std::vector<MediaChoice> choices = {Choice("a.mp4", 1080), Choice("b.mp4", 720),
                                              Choice("c.mp4", 480), Choice("d.mp3", 0)};
    const struct {
        const char* wanted;
        int index; // -1: none
    } cases[] = {
        {"best", 0}, {"BEST", 0}, {"worst", 3}, {"700", 1}, {"700p", 1}, {"2160", 0},  {"100", 2},
        {"600", 1},  {"599", 2},  {"900", 0},   {"hd", -1}, {"", -1},    {"-700", -1}, {"p", -1},
    };
    // Ties go to the higher height: 600 sits 120 from both 720 and 480 and takes 720, and 900
    // takes 1080, while 599 is nearer 480. "worst" is the last entry, here the one without height,
    // and "BEST" matches like "best".
    for (const auto& c : cases) {
        const MediaChoice* found = NearestChoice(choices, c.wanted);
        // The index comes from the returned pointer's distance to the vector's start.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - choices.data()), c.index)
            << c.wanted;
    }
    // Without heights a number names nothing; best and worst still do.
    const std::vector<MediaChoice> types = {Choice("a.mp4", 0), Choice("b.webm", 0)};
    EXPECT_EQ(NearestChoice(types, "720"), nullptr);
    EXPECT_EQ(NearestChoice(types, "worst"), &types.back());
    EXPECT_EQ(NearestChoice({}, "best"), nullptr);
}

TEST(ChoiceNamesApart, AListShowsEachChoiceUnderAPrintableNameOfItsOwn) {
    // Built field by field rather than from an address, so label and extension are set directly.
    auto choice = [](const char* label, int height, const char* extension) {
        MediaChoice made;
        made.label = label;
        made.height = height;
        made.extension = extension;
        return made;
    };
    struct Case {
        const char* what;
        std::vector<MediaChoice> choices;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"names of their own",
         {choice("", 1080, "mp4"), choice("", 720, "mp4"), choice("", 0, "webm")},
         {"1080p", "720p", "WEBM"}},
        {"one height in two types",
         {choice("", 1080, "mp4"), choice("", 1080, "webm"), choice("", 480, "mp4")},
         {"1080p", "1080p WebM", "480p"}},
        {"the same name and type twice",
         {choice("HLS", 0, "mp4"), choice("DASH", 0, "mp4"), choice("HLS", 0, "mp4")},
         {"HLS", "DASH", "HLS MP4"}},
        {"no type to tell them by",
         {choice("", 0, ""), choice("", 0, "")},
         {"default", "default (2)"}},
        {"page text with control characters and a direction override",
         {choice("HD\x1b[2J\r\n", 0, "mp4"), choice("\u202eSD", 0, "mp4")},
         {"HD[2J", "SD"}},
        {"two names that become one once printable",
         {choice("HD\x1b", 0, "mp4"), choice("HD", 0, "mp4")},
         {"HD", "HD MP4"}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ChoiceNamesApart(row.choices), row.labels) << row.what;
}

} // namespace
} // namespace tarnix
