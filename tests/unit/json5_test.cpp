// The reader of object literals as scripts write them, and the heights that
// labels and file names name.
#include "core/formats/json5.hpp"
#include "core/formats/player_setup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnix {
namespace {

// Each case pairs script text with the JSON ReadJson5 must give back, or with nullopt where
// reading must fail; the expected strings put output keys in sorted order, keep a decimal point on
// floats (-1.5e2 gives -150.0) and keep the first value of a repeated key.
TEST(Json5, ReadsWhatScriptsWrite) {
    const struct {
        const char* text;
        std::optional<std::string> json; // none: not read
    } cases[] = {
        {R"({"a": 1})", R"({"a":1})"},
        {"{file: 'x.mp4', n: 2,}", R"({"file":"x.mp4","n":2})"},
        {"[1, 2, /* two */ 3, // three\n]", "[1,2,3]"},
        {R"({'q': "it's", "e": '\u00e9\x41\n'})", R"({"e":"éA\n","q":"it's"})"},
        {"{h: 0x10, p: +5, d: .5, t: 5., f: -1.5e2}",
         R"({"d":0.5,"f":-150.0,"h":16,"p":5,"t":5.0})"},
        {"{x: undefined, y: Infinity, z: null, b: true}",
         R"({"b":true,"x":null,"y":null,"z":null})"},
        // What only running the script would tell is null; the rest stays.
        {"{u: base + '/x.mp4', f: function () { return {a: [1]}; }, v: video.src, w: 2}",
         R"({"f":null,"u":null,"v":null,"w":2})"},
        {"{go() { return 1; }, ...rest, k: 'v'}", R"({"k":"v"})"},
        {"{t: `plain`, s: `with ${id}`}", R"({"s":null,"t":"plain"})"},
        {"{\"a\": 1, \"a\": 2}", R"({"a":1})"},
        {"{a: 1", std::nullopt},
        {"{a: 'open}", std::nullopt},
        {"{a: 1 /* never closed", std::nullopt},
        {"{a: : 1}", R"({"a":null})"},
        {"", std::nullopt},
        {"= {a: 1}", std::nullopt},
        // A member that runs into another bracket's end is no object.
        {"{a: [{x y]}]}", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = ReadJson5(c.text);
        // An ASSERT rather than an EXPECT, so *c.json is dereferenced only when both sides agree
        // that a value was read.
        ASSERT_EQ(read.has_value(), c.json.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(read->json, *c.json) << c.text;
        }
    }
}

// read->end is the offset just past the closing brace of the value, so the text that follows it is
// left untouched.
TEST(Json5, EndsAfterTheValueAndStaysWithinItsBounds) {
    const std::string text = "{a: [1, {b: 2}]}); more();";
    const auto read = ReadJson5(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(text.substr(read->end), "); more();");

    // Builds depth opening brackets followed by as many closing ones; depth 3 gives "[[[]]]".
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    // Nesting exactly kJson5MaxDepth deep is read, and nesting two levels past it fails.
    EXPECT_TRUE(ReadJson5(nested(kJson5MaxDepth)));
    EXPECT_FALSE(ReadJson5(nested(kJson5MaxDepth + 2)));
    // An object longer than the bound is never closed within it.
    EXPECT_FALSE(ReadJson5("{a: '" + std::string(kJson5MaxBytes, 'x') + "'}"));
}

// HeightInLabel takes 4K as 2160 and gives 0 for bitrates, percentages and bare words.
// HeightInFileName takes the height from 1280x720 and gives 0 for 2019-news and for digits glued
// to letters, as in clip720.
TEST(PlayerSetup, HeightsInLabelsAndFileNames) {
    // -1: not a text of that kind.
    const struct {
        const char* text;
        int label;
        int fileName;
    } cases[] = {
        {"720p", 720, 720},         {"HD 1080p", 1080, -1},
        {"1080", 1080, 1080},       {"4K", 2160, -1},
        {"360 kbps", 0, -1},        {"100%", 0, -1},
        {"1.5 Mbit", 0, -1},        {"HD", 0, -1},
        {"clip_720p.mp4", -1, 720}, {"clip-1080.mp4", -1, 1080},
        {"2019-news.mp4", -1, 0},   {"video1280x720.mp4", -1, 720},
        {"ep12_480.mp4", -1, 480},  {"clip720.mp4", -1, 0},
        {"a_1000p.mp4", -1, 1000},
    };
    for (const auto& c : cases) {
        if (c.label >= 0) {
            EXPECT_EQ(HeightInLabel(c.text), c.label) << c.text;
        }
        // File names are given inside a whole address, so the height must be found in the name
        // within that address.
        if (c.fileName >= 0) {
            EXPECT_EQ(HeightInFileName(std::string("https://cdn.example/v/") + c.text), c.fileName)
                << c.text;
        }
    }
    // The two widths give the heights of 16:9 frames, and a zero width gives zero.
    EXPECT_EQ(HeightOfWidth(1920), 1080);
    EXPECT_EQ(HeightOfWidth(1280), 720);
    EXPECT_EQ(HeightOfWidth(0), 0);
}

// Of the three tracks, the chapters one has no file and is dropped, while the thumbnails one is
// kept; srclang is read into language, a quoted "default": true sets isDefault, and a missing one
// leaves it false.
TEST(PlayerSetup, KeepsTheTextTracksOfAClip) {
    const auto clips = ReadPlayerSetups(
        R"(jwplayer("p").setup({file: "/c.mp4", tracks: [{file: "/en.vtt", kind: "captions",
           label: "English", srclang: "en", "default": true}, {file: "/t.vtt",
           kind: "thumbnails"}, {kind: "chapters"}]});)");
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_EQ(clips[0].tracks.size(), 2u);
    EXPECT_EQ(clips[0].tracks[0].file, "/en.vtt");
    EXPECT_EQ(clips[0].tracks[0].kind, "captions");
    EXPECT_EQ(clips[0].tracks[0].label, "English");
    EXPECT_EQ(clips[0].tracks[0].language, "en");
    EXPECT_TRUE(clips[0].tracks[0].isDefault);
    EXPECT_EQ(clips[0].tracks[1].kind, "thumbnails");
    EXPECT_FALSE(clips[0].tracks[1].isDefault);
}

} // namespace
} // namespace tarnix
