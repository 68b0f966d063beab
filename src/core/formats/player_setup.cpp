/*
 * Finds the video clips that web players are set up with, in page scripts and in data attributes.
 * ScriptReader looks for set-up calls and for "sources" and "file" members, reads the JSON5 value
 * at each with ReadJson5Tree, and turns it into PlayerClip values through ClipsOfSetup, ClipOf,
 * AddSources and AddTracks. Each value read is kept as a span of the script, so anchors found
 * inside it later are skipped, and the clips are returned in the order they start in the script. A
 * source's height comes from a number, a label such as "720p", or a width taken as 16:9.
 * HeightInFileName reads it from an address's last path segment.
 */
#include "core/formats/player_setup.hpp"

#include "core/formats/json5_tree.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tarnix {
namespace {

using Json = nlohmann::json;

// ReadPlayerSetups reads only this many bytes of a script. Anything past 4 MiB is ignored.
constexpr std::size_t kMaxScriptBytes = std::size_t{4} << 20;
// HeightInLabel and HeightInFileName accept at most this height. SourceOf discards any height
// above twice it.
constexpr int kMaxHeight = 4320;
// A playlist of more than this is a feed, not a page's clips.
constexpr std::size_t kMaxClips = 64;
// Sources past this count are dropped from a clip by AddSource.
constexpr std::size_t kMaxSources = 64;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The first of the names that holds a non-empty string wins, and values of other types are
// skipped. For example, {"file": 5, "src": "a.mp4"} gives "a.mp4".
std::string StringOf(const Json& object, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const auto found = object.find(name); found != object.end() && found->is_string() &&
                                                  !found->get_ref<const std::string&>().empty())
            return found->get<std::string>();
    return {};
}

// 720, "720", "720p", 720.0.
int NumberOf(const Json& value) {
    // A number is accepted only in (0, 100000] and is rounded, so 719.6 gives 720. A string is
    // read as a label, so "720p" gives 720. Anything else gives 0.
    if (value.is_number()) {
        const double number = value.get<double>();
        return number > 0 && number <= 100000 ? static_cast<int>(std::lround(number)) : 0;
    }
    if (value.is_string())
        return HeightInLabel(value.get_ref<const std::string&>());
    return 0;
}

int NumberOf(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? 0 : NumberOf(*found);
}

// A source without an address is dropped. Duplicates are matched by exact address and the first
// one is kept, so its type and label win over later ones.
void AddSource(PlayerClip& clip, PlayerSource source) {
    if (source.file.empty() || clip.sources.size() >= kMaxSources)
        return;
    for (const PlayerSource& known : clip.sources)
        if (known.file == source.file)
            return;
    clip.sources.push_back(std::move(source));
}

// Height is tried in order: height, res, width taken as 16:9, then the label. For example, width
// 1280 with no height gives 720.
PlayerSource SourceOf(const Json& object) {
    PlayerSource source;
    source.file = StringOf(object, {"file", "src", "url"});
    source.type = PlayerMediaType(StringOf(object, {"type", "mimeType", "mimetype"}));
    source.label = StringOf(object, {"label", "res", "quality", "name"});
    source.height = NumberOf(object, "height");
    if (source.height == 0)
        source.height = NumberOf(object, "res");
    if (source.height == 0)
        source.height = HeightOfWidth(NumberOf(object, "width"));
    if (source.height == 0)
        source.height = HeightInLabel(source.label);
    if (source.height > kMaxHeight * 2)
        source.height = 0;
    return source;
}

// Sources take three forms: a lone address string, an object (one source, or a map from type to
// address), or an array of strings and objects.
void AddSources(PlayerClip& clip, const Json& sources) {
    if (sources.is_string()) {
        AddSource(clip, PlayerSource{sources.get<std::string>(), {}, {}, 0});
        return;
    }
    if (sources.is_object()) {
        if (!StringOf(sources, {"file", "src", "url"}).empty()) {
            AddSource(clip, SourceOf(sources));
            return;
        }
        // {"mp4": "...", "hls": "..."}: a type for each address.
        for (const auto& [type, address] : sources.items())
            if (address.is_string())
                AddSource(clip,
                          PlayerSource{address.get<std::string>(), PlayerMediaType(type), {}, 0});
        return;
    }
    if (!sources.is_array())
        return;
    for (const Json& item : sources) {
        if (item.is_string())
            AddSource(clip, PlayerSource{item.get<std::string>(), {}, {}, 0});
        else if (item.is_object())
            AddSource(clip, SourceOf(item));
    }
}

// Entries without an address are skipped. The kind is lowercased, and default counts only when it
// is the boolean true.
void AddTracks(PlayerClip& clip, const Json& tracks) {
    if (!tracks.is_array())
        return;
    for (const Json& item : tracks) {
        if (!item.is_object())
            continue;
        PlayerTrack track;
        track.file = StringOf(item, {"file", "src", "url"});
        if (track.file.empty())
            continue;
        track.kind = AsciiLower(StringOf(item, {"kind"}));
        track.label = StringOf(item, {"label", "name"});
        track.language = StringOf(item, {"srclang", "language", "lang"});
        const auto isDefault = item.find("default");
        track.isDefault =
            isDefault != item.end() && isDefault->is_boolean() && isDefault->get<bool>();
        clip.tracks.push_back(std::move(track));
    }
}

// One clip of an object: its own address, its sources, its text tracks.
PlayerClip ClipOf(const Json& object) {
    PlayerClip clip;
    clip.title = StringOf(object, {"title", "name"});
    if (!StringOf(object, {"file", "src", "url"}).empty()) {
        // A set-up's width and height are the player's, not the video's.
        PlayerSource own = SourceOf(object);
        // Only the label sets this height, overriding the height, res or width that SourceOf read.
        own.height = HeightInLabel(own.label);
        AddSource(clip, std::move(own));
    }
    // Flowplayer and others name an address by its type.
    for (const char* type : {"hls", "dash", "mp4", "webm"})
        if (const std::string address = StringOf(object, {type}); !address.empty())
            AddSource(clip, PlayerSource{address, PlayerMediaType(type), {}, 0});
    // The order of sources is the object's own address, then the type keys, then "sources" and
    // "levels". Because AddSource drops duplicates, the earliest form of an address is the one
    // kept.
    for (const char* name : {"sources", "levels"})
        if (const auto found = object.find(name); found != object.end())
            AddSources(clip, *found);
    // Tracks from all three keys are appended in turn, with no removal of duplicates.
    for (const char* name : {"tracks", "captions", "subtitles"})
        if (const auto found = object.find(name); found != object.end())
            AddTracks(clip, *found);
    return clip;
}

// A clip with no source is dropped, and clips past kMaxClips are ignored.
void AddClip(std::vector<PlayerClip>& clips, PlayerClip clip) {
    if (!clip.sources.empty() && clips.size() < kMaxClips)
        clips.push_back(std::move(clip));
}

// The clips of a set-up object: a playlist's items, a Flowplayer "clip",
// else the object itself.
void ClipsOfSetup(const Json& setup, std::vector<PlayerClip>& clips) {
    if (!setup.is_object())
        return;
    const auto playlist = setup.find("playlist");
    if (playlist != setup.end() && playlist->is_array()) {
        // Only the set-up's tracks reach playlist items that have none of their own. Its sources
        // are never copied into the items.
        const PlayerClip shared = ClipOf(setup);
        for (const Json& item : *playlist)
            if (item.is_object()) {
                PlayerClip clip = ClipOf(item);
                if (clip.tracks.empty())
                    clip.tracks = shared.tracks;
                AddClip(clips, std::move(clip));
            }
        return;
    }
    // A "clip" object takes the set-up's title when it has none of its own.
    if (const auto clip = setup.find("clip"); clip != setup.end() && clip->is_object()) {
        PlayerClip read = ClipOf(*clip);
        if (read.title.empty())
            read.title = StringOf(setup, {"title"});
        AddClip(clips, std::move(read));
        return;
    }
    AddClip(clips, ClipOf(setup));
}

// Whether an address looks like media a player plays (by its last segment).
bool LooksLikeMedia(std::string_view address) {
    // Read as written: the address may be relative.
    const std::string name = AsciiLower(address.substr(0, address.find_first_of("?#")));
    // The query and fragment are cut first and the match ignores case, so "Clip.MP4?x=1" counts as
    // media.
    for (std::string_view extension : {".mp4", ".m3u8", ".mpd", ".webm", ".m4v", ".mov"})
        if (name.ends_with(extension))
            return true;
    return false;
}

// '$' counts as a word character, as it does in JavaScript identifiers.
bool IsWordCharacter(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '$';
}

// One pass over a script. Spans already read are kept, so that an anchor
// inside one (a set-up's own "sources") is not read twice.
class ScriptReader {
  public:
    // Only a view is held, so the script must outlive the reader.
    explicit ScriptReader(std::string_view script) : script_(script) {}

    // Calls run first so that their spans hide the "sources" and "file" members inside set-up
    // objects. The stable sort then orders clips by where their value starts, and keeps the
    // finding order among clips that start at the same place.
    std::vector<PlayerClip> Read() {
        Calls(".setup(");
        Calls("flowplayer(");
        Members("sources", '[');
        Members("file", '"');
        Members("file", '\'');
        std::stable_sort(found_.begin(), found_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<PlayerClip> clips;
        for (auto& [at, clip] : found_)
            AddClip(clips, std::move(clip));
        return clips;
    }

  private:
    // Spans are half-open and searched linearly.
    bool Inside(std::size_t at) const {
        return std::any_of(spans_.begin(), spans_.end(),
                           [at](const auto& span) { return at >= span.first && at < span.second; });
    }

    // The object that a call takes: the first "{" among its first arguments
    // (flowplayer("#player", {...})).
    void Calls(std::string_view anchor) {
        for (auto at = script_.find(anchor); at != std::string_view::npos;
             at = script_.find(anchor, at + 1)) {
            if (Inside(at))
                continue;
            const std::size_t from = at + anchor.size();
            const auto brace = script_.find('{', from);
            // The brace must come within 200 characters with no ')' before it, so the object is
            // among the call's own arguments and not in some later statement.
            if (brace == std::string_view::npos || brace - from > 200 ||
                script_.substr(from, brace - from).find(')') != std::string_view::npos)
                continue;
            // The value is read from the brace. tree->end is its length from there, which bounds
            // the span.
            const auto tree = ReadJson5Tree(script_.substr(brace));
            if (!tree)
                continue;
            std::vector<PlayerClip> clips;
            ClipsOfSetup(tree->value, clips);
            for (PlayerClip& clip : clips)
                found_.emplace_back(brace, std::move(clip));
            spans_.emplace_back(brace, brace + tree->end);
        }
    }

    // `key: VALUE`, `"key": VALUE` or `'key': VALUE` where VALUE starts with
    // `opening`: a sources array, or a lone file's address.
    void Members(std::string_view key, char opening) {
        for (auto at = script_.find(key); at != std::string_view::npos;
             at = script_.find(key, at + 1)) {
            if (Inside(at))
                continue;
            std::size_t before = at;
            std::size_t after = at + key.size();
            // The key counts as quoted only when the same quote closes it. The span and the
            // boundary checks then cover the quotes.
            if (before > 0 && (script_[before - 1] == '"' || script_[before - 1] == '\'') &&
                after < script_.size() && script_[after] == script_[before - 1]) {
                --before;
                ++after;
            }
            // A key inside a longer word ("profile", "files") or after a dot ("config.file") is
            // skipped.
            if ((before > 0 &&
                 (IsWordCharacter(script_[before - 1]) || script_[before - 1] == '.')) ||
                (after < script_.size() && IsWordCharacter(script_[after])))
                continue;
            std::size_t next = script_.find_first_not_of(" \t\r\n", after);
            if (next == std::string_view::npos || script_[next] != ':')
                continue;
            next = script_.find_first_not_of(" \t\r\n", next + 1);
            // The value must begin with the expected character, so "sources" only matches an array
            // and "file" only a string in that quote.
            if (next == std::string_view::npos || script_[next] != opening)
                continue;
            const auto tree = ReadJson5Tree(script_.substr(next));
            if (!tree)
                continue;
            PlayerClip clip;
            if (tree->value.is_string()) {
                std::string file = tree->value.get<std::string>();
                // A lone "file" string that does not end in a media extension is skipped and
                // leaves no span.
                if (!LooksLikeMedia(file))
                    continue;
                AddSource(clip, PlayerSource{std::move(file), {}, {}, 0});
            } else {
                AddSources(clip, tree->value);
            }
            // The clip is placed at the value but its span starts at the key. A clip with no
            // usable source is stored here and dropped later by AddClip.
            found_.emplace_back(next, std::move(clip));
            spans_.emplace_back(before, next + tree->end);
        }
    }

    std::string_view script_;
    // Half-open [begin, end) offsets of values already read.
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
    // Each clip with the offset of the value it came from, the key used for ordering.
    std::vector<std::pair<std::size_t, PlayerClip>> found_;
};

// Without a trailing 'p', a number in a file name counts as a height only when it is one of these.
constexpr std::array<int, 14> kUsualHeights = {144, 180, 240, 270,  288,  360,  480,
                                               540, 576, 720, 1080, 1440, 2160, 4320};

} // namespace

std::vector<PlayerClip> ReadPlayerSetups(std::string_view script) {
    // A longer script is cut at kMaxScriptBytes before reading.
    return ScriptReader(script.substr(0, kMaxScriptBytes)).Read();
}

std::vector<PlayerClip> ReadDataSetup(std::string_view attribute) {
    std::vector<PlayerClip> clips;
    // The whole attribute is parsed as one set-up value. A value that cannot be read gives no
    // clips.
    if (const auto tree = ReadJson5Tree(attribute))
        ClipsOfSetup(tree->value, clips);
    return clips;
}

// Names are matched without regard to case, so "M3U8" gives "application/x-mpegURL". Any other
// value containing '/' is taken as a MIME type and returned trimmed with its case kept. Anything
// else gives an empty string.
std::string PlayerMediaType(std::string_view type) {
    const std::string lower = AsciiLower(TrimSpaces(type));
    if (lower == "hls" || lower == "m3u8")
        return "application/x-mpegURL";
    if (lower == "dash" || lower == "mpd")
        return "application/dash+xml";
    if (lower == "mp4" || lower == "webm" || lower == "ogg")
        return "video/" + lower;
    if (lower.find('/') != std::string::npos)
        return std::string(TrimSpaces(type));
    return {};
}

int HeightInLabel(std::string_view label) {
    const std::string lower = AsciiLower(label);
    // "4k" counts only as the whole label or as a separate word at its start or end.
    if (lower == "4k" || lower.starts_with("4k ") || lower.ends_with(" 4k"))
        return 2160;
    for (std::size_t at = 0; at < lower.size();) {
        if (!IsDigit(lower[at])) {
            ++at;
            continue;
        }
        const std::size_t from = at;
        while (at < lower.size() && IsDigit(lower[at]))
            ++at;
        // Runs of more than five digits, and digits right after '.' or ',' (the fraction of a
        // decimal), are skipped. This also keeps stoi within range.
        if (at - from > 5 || (from > 0 && (lower[from - 1] == '.' || lower[from - 1] == ',')))
            continue;
        const int number = std::stoi(lower.substr(from, at - from));
        std::size_t after = at;
        while (after < lower.size() && lower[after] == ' ')
            ++after;
        // "360 kbps", "1.5 mb", "1280x720", "100%": a rate, a size, a width.
        const bool unit = after < lower.size() &&
                          ((IsLetter(lower[after]) && lower[after] != 'p') || lower[after] == '%');
        const bool decimal = at < lower.size() && (lower[at] == '.' || lower[at] == ',');
        // A number counts only between 100 and kMaxHeight. "1.5" is rejected by the decimal check.
        if (number >= 100 && number <= kMaxHeight && !unit && !decimal)
            return number;
    }
    return 0;
}

// A number counts only when it starts the segment or follows '_', '-', '.' or 'x', has at most
// four digits, and is followed by an optional 'p' and then the end, '_', '-' or '.'.
// "video_720.mp4" and "1080p.mp4" give their numbers. "clip-1000.mp4" gives 0, because 1000 has no
// 'p' and is not a usual height.
int HeightInFileName(std::string_view address) {
    const std::string name = LastPathSegment(address);
    for (std::size_t at = 0; at < name.size();) {
        if (!IsDigit(name[at])) {
            ++at;
            continue;
        }
        const std::size_t from = at;
        while (at < name.size() && IsDigit(name[at]))
            ++at;
        const bool before =
            from == 0 || std::string_view("_-.x").find(name[from - 1]) != std::string_view::npos;
        if (!before || at - from > 4)
            continue;
        const int number = std::stoi(name.substr(from, at - from));
        std::size_t end = at;
        const bool p = end < name.size() && (name[end] == 'p' || name[end] == 'P');
        if (p)
            ++end;
        const bool after =
            end == name.size() || name[end] == '_' || name[end] == '-' || name[end] == '.';
        if (!after)
            continue;
        if (p ? number >= 100 && number <= kMaxHeight
              : std::find(kUsualHeights.begin(), kUsualHeights.end(), number) !=
                    kUsualHeights.end())
            return number;
    }
    return 0;
}

// The width is taken as 16:9, so 1920 gives 1080 and 1280 gives 720. A width outside (0, 100000]
// gives 0.
int HeightOfWidth(int width) {
    if (width <= 0 || width > 100000)
        return 0;
    return static_cast<int>(std::lround(width * 9.0 / 16.0));
}

} // namespace tarnix
