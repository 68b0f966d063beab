// Players that pages set up in a script rather than in <video>, read from
// the script's text without running it: JW Player's setup({...}),
// Flowplayer's clip configuration, a `sources: [...]` array, a lone
// `"file": "...mp4"` of an inline object, and Video.js's data-setup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// One address a player may play.
struct PlayerSource {
    std::string file;  // as written, not yet resolved
    std::string type;  // a media type ("video/mp4", "application/x-mpegURL"), may be empty
    std::string label; // the player's own name of it ("HD", "720p"), may be empty
    int height = 0;    // from height, width, res or the label; 0 when unknown
};

// A text track of a clip (JW Player's tracks, Flowplayer's subtitles).
struct PlayerTrack {
    std::string file; // as written
    std::string kind; // "captions", "subtitles", "chapters", "thumbnails", ...
    std::string label;
    std::string language; // srclang / lang, may be empty
    bool isDefault = false;
};

struct PlayerClip {
    std::string title; // may be empty
    std::vector<PlayerSource> sources;
    std::vector<PlayerTrack> tracks;
};

// Every clip the player set-ups in one script describe, in the order they
// come. A set-up whose object cannot be read gives nothing; the rest of the
// script is still read. Only the first 4 MiB of a script are looked at.
std::vector<PlayerClip> ReadPlayerSetups(std::string_view script);

// The clip of a Video.js data-setup attribute ('{"sources": [...]}'); none
// when it names no source.
std::vector<PlayerClip> ReadDataSetup(std::string_view attribute);

// A media type for a player's type name: "hls" and "m3u8" are
// application/x-mpegURL, "dash" and "mpd" application/dash+xml, "mp4" and
// "webm" video/...; a full type stays as it is.
std::string PlayerMediaType(std::string_view type);

// The height a label, a file name or a size names: "720p", "HD 1080p",
// "1080", "clip_720p.mp4", "clip-1080.mp4"; 0 when none. In a file name
// only the usual heights count, so that "2019-news.mp4" names none.
int HeightInLabel(std::string_view label);
int HeightInFileName(std::string_view address);

// The height of a 16:9 picture of that width (1920 -> 1080); 0 for 0.
int HeightOfWidth(int width);

} // namespace tarnix
