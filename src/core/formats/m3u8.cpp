/*
 * Reads and writes HLS playlist text. LineReader cuts the text into trimmed lines and remembers
 * any line over the byte cap, ReadTag splits "#EXT" lines into a name and a value, and
 * ReadAttributeList splits attribute values into pairs. ReadMasterPlaylist pairs each
 * EXT-X-STREAM-INF tag with the next address line and collects the audio renditions.
 * ReadMediaPlaylist carries pending state from EXTINF, EXT-X-BYTERANGE, EXT-X-DISCONTINUITY and
 * the key in force onto the next address line, resolving every address against the playlist's own.
 * WriteMediaPlaylist prints a MediaPlaylist back with every range offset and key IV spelled out,
 * so the text never depends on earlier lines.
 */
#include "core/formats/m3u8.hpp"

#include "core/formats/media_type.hpp"

#include "core/media/manifest_limits.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"

#include <charconv>
#include <cmath>
#include <map>

namespace tarnix {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\n\f\v";

// Text made only of blanks becomes an empty view.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A reference resolved against the playlist. A double quote is no URL
// character: it is escaped, as browsers do, so that an address can always be
// written back inside a quoted attribute.
std::optional<std::string> Resolve(std::string_view base, std::string_view reference) {
    // A failed resolution passes through unchanged. Only an address that contains a quote is
    // copied, with each quote escaped: `a"b` becomes `a%22b`.
    auto address = ResolveAddress(base, reference);
    if (!address || address->find('"') == std::string::npos)
        return address;
    std::string escaped;
    for (const char c : *address)
        escaped += c == '"' ? std::string("%22") : std::string(1, c);
    return escaped;
}

// Drops a leading byte order mark and any leading blanks or blank lines, so the first line read is
// the header. Text made only of blanks gives an empty view.
std::string_view SkipHeaderNoise(std::string_view text) {
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    const auto first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// Splits the text into lines ("\n" or "\r\n"); reports a line beyond the cap.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    // Returns true for one final piece even when it is empty. "a\n" gives "a" and then "", so
    // callers must skip empty lines.
    bool Next(std::string_view& line) {
        if (done_)
            return false;
        const auto end = rest_.find('\n');
        line = rest_.substr(0, end);
        if (end == std::string_view::npos) {
            done_ = true;
            rest_ = {};
        } else {
            rest_.remove_prefix(end + 1);
        }
        // The cap is checked on the raw line, '\r' included, before trimming. The flag stays set,
        // and reading goes on, so callers decide after the loop.
        tooLong_ = tooLong_ || line.size() > kManifestMaxLineBytes;
        line = Trim(line);
        return true;
    }

    bool TooLong() const { return tooLong_; }

  private:
    std::string_view rest_;
    bool done_ = false;
    bool tooLong_ = false;
};

// A tag line "#EXT-X-NAME:value" as its name and value.
struct Tag {
    std::string_view name;
    std::string_view value;
};

// Any line that starts with "#EXT" counts, the header and EXTINF included. The name keeps its '#',
// so callers compare against "#EXT-X-...". A tag with no colon has an empty value.
std::optional<Tag> ReadTag(std::string_view line) {
    if (!line.starts_with("#EXT"))
        return std::nullopt;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return Tag{line, {}};
    return Tag{line.substr(0, colon), line.substr(colon + 1)};
}

// Leading and trailing blanks are trimmed, but a sign, a decimal point, trailing text or an
// overflow make the count unreadable. Empty text is unreadable too.
std::optional<std::int64_t> ReadCount(std::string_view text) {
    text = Trim(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// A count where writers sometimes put a decimal ("1280000.0", "720.0"):
// rounded to the nearest whole number.
std::optional<std::int64_t> ReadLooseCount(std::string_view text) {
    // A whole count is taken as written. Otherwise "720.0" gives 720 and "1280000.5" rounds to
    // 1280001.
    if (const auto count = ReadCount(text))
        return count;
    text = Trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The upper bound keeps llround inside the range of int64, whose largest value is about
    // 9.22e18.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0 || value >= 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value));
}

// A duration in seconds; anything that is not a finite, non-negative number
// counts as unknown (0).
double ReadSeconds(std::string_view text) {
    text = Trim(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || !std::isfinite(value) || value < 0)
        return 0;
    return value;
}

// "<length>[@<offset>]": the offset is missing when it continues the last
// range of the same file.
struct LengthAtOffset {
    std::int64_t length = 0;
    std::optional<std::int64_t> offset;
};

// "1000@200" gives length 1000 at offset 200, and "1000" gives length 1000 with no offset. A zero
// length, or an '@' followed by an unreadable or empty offset ("1000@"), gives nothing.
std::optional<LengthAtOffset> ReadLengthAtOffset(std::string_view text) {
    const auto at = text.find('@');
    const auto length = ReadCount(text.substr(0, at));
    if (!length || *length == 0)
        return std::nullopt;
    LengthAtOffset range{*length, std::nullopt};
    if (at != std::string_view::npos) {
        range.offset = ReadCount(text.substr(at + 1));
        if (!range.offset)
            return std::nullopt;
    }
    return range;
}

// The range when offset + length stays within 64 bits.
std::optional<ByteRange> MakeRange(std::int64_t offset, std::int64_t length) {
    // Writing the test as `offset > INT64_MAX - length` avoids computing a sum that could
    // overflow, so offset + length is always safe to form afterwards.
    if (offset < 0 || length <= 0 || offset > INT64_MAX - length)
        return std::nullopt;
    return ByteRange{offset, length};
}

// "0x" and up to 32 hex digits, right-aligned into 16 bytes.
std::optional<std::array<std::uint8_t, 16>> ReadIv(std::string_view text) {
    if (!(text.starts_with("0x") || text.starts_with("0X")))
        return std::nullopt;
    text.remove_prefix(2);
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    std::array<std::uint8_t, 16> iv{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[text.size() - 1 - i]);
        if (digit < 0)
            return std::nullopt;
        iv[15 - i / 2] |= static_cast<std::uint8_t>(digit << (i % 2 == 0 ? 0 : 4));
    }
    return iv;
}

// The IV for a segment without an explicit one: the sequence number in big-endian order in the
// last eight bytes, with the first eight zero. Sequence 5 gives byte 15 = 5.
std::array<std::uint8_t, 16> SequenceIv(std::uint64_t sequence) {
    std::array<std::uint8_t, 16> iv{};
    for (int i = 0; i < 8; ++i)
        iv[15 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    return iv;
}

// An attribute that is absent and one that is empty both give "". HasAttribute tells the two apart
// where that matters, as for URI.
std::string Attribute(const std::vector<std::pair<std::string, std::string>>& attributes,
                      std::string_view name) {
    std::string value;
    for (const auto& [key, text] : attributes)
        if (key == name)
            value = text; // the last one counts
    return value;
}

bool HasAttribute(const std::vector<std::pair<std::string, std::string>>& attributes,
                  std::string_view name) {
    for (const auto& attribute : attributes)
        if (attribute.first == name)
            return true;
    return false;
}

// The key that applies to the segments after an EXT-X-KEY tag.
struct KeyState {
    std::string address;
    std::optional<std::array<std::uint8_t, 16>> iv; // none: the segment's sequence number
};

// Always "0x" and 32 lower-case digits, the form ReadIv reads back into the same bytes.
std::string HexOf(const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "0x";
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// to_chars without a precision writes the shortest text that reads back as the same double, so
// durations survive a round trip.
std::string NumberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : "0";
}

} // namespace

// Walks from one '=' to the next. `A=1,B="x,y", C` gives A=1 and B=x,y; the trailing " C" has no
// '=' and ends the walk. A piece without '=' in the middle joins the next name ("C,D=2" gives the
// name "C,D"), and that name is dropped because it holds a comma.
std::vector<std::pair<std::string, std::string>> ReadAttributeList(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto equals = text.find('=', position);
        if (equals == std::string_view::npos)
            break;
        const std::string_view name = Trim(text.substr(position, equals - position));
        std::size_t valueStart = equals + 1;
        while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t'))
            ++valueStart;
        std::string_view value;
        std::size_t next = 0;
        if (valueStart < text.size() && text[valueStart] == '"') {
            const auto close = text.find('"', valueStart + 1);
            if (close == std::string_view::npos)
                break; // an unclosed quote: nothing after it can be trusted
            // A quoted value is kept verbatim, without trimming. Anything between the closing
            // quote and the next comma is ignored.
            value = text.substr(valueStart + 1, close - valueStart - 1);
            next = text.find(',', close + 1);
        } else {
            next = text.find(',', valueStart);
            value =
                Trim(text.substr(valueStart, next == std::string_view::npos ? std::string_view::npos
                                                                            : next - valueStart));
        }
        if (!name.empty() && name.find(',') == std::string_view::npos)
            attributes.emplace_back(std::string(name), std::string(value));
        if (next == std::string_view::npos)
            break;
        position = next + 1;
    }
    return attributes;
}

// Looks only within the first kManifestMaxBytes and matches the tag as a line prefix.
bool IsMasterPlaylist(std::string_view text) {
    LineReader lines(text.substr(0, kManifestMaxBytes));
    std::string_view line;
    while (lines.Next(line))
        if (line.starts_with("#EXT-X-STREAM-INF"))
            return true;
    return false;
}

MasterPlaylist ReadMasterPlaylist(std::string_view text, std::string_view playlistAddress) {
    MasterPlaylist playlist;
    if (text.size() > kManifestMaxBytes) {
        playlist.failure = StreamFailure::TooLarge;
        return playlist;
    }
    if (!LooksLikeHlsPlaylist(text)) {
        playlist.failure = StreamFailure::NotAManifest;
        return playlist;
    }
    // The size and header checks above run on the raw text; line reading then starts after the
    // byte order mark and blanks.
    LineReader lines(SkipHeaderNoise(text));
    std::string_view line;
    // The variant whose EXT-X-STREAM-INF is still waiting for its address line. A second
    // EXT-X-STREAM-INF before any address replaces it.
    std::optional<HlsVariant> pending;
    while (lines.Next(line)) {
        if (line.empty())
            continue;
        if (const auto tag = ReadTag(line)) {
            if (tag->name == "#EXT-X-STREAM-INF") {
                const auto attributes = ReadAttributeList(tag->value);
                HlsVariant variant;
                // An unreadable or missing BANDWIDTH counts as 0.
                variant.bandwidth = ReadLooseCount(Attribute(attributes, "BANDWIDTH")).value_or(0);
                const std::string resolution = Attribute(attributes, "RESOLUTION");
                // "1280x720" is split at the first 'x' or 'X'. Each side may be written loosely,
                // and each must be at most 1 << 20 (1048576) to fit an int; otherwise width and
                // height both stay 0.
                const auto x = resolution.find_first_of("xX");
                if (x != std::string::npos) {
                    const auto width = ReadLooseCount(std::string_view(resolution).substr(0, x));
                    const auto height = ReadLooseCount(std::string_view(resolution).substr(x + 1));
                    if (width && height && *width <= 1 << 20 && *height <= 1 << 20) {
                        variant.width = static_cast<int>(*width);
                        variant.height = static_cast<int>(*height);
                    }
                }
                variant.codecs = Attribute(attributes, "CODECS");
                variant.audioGroup = Attribute(attributes, "AUDIO");
                variant.subtitleGroup = Attribute(attributes, "SUBTITLES");
                pending = std::move(variant);
            } else if (tag->name == "#EXT-X-MEDIA") {
                const auto attributes = ReadAttributeList(tag->value);
                // Only audio renditions are kept here; subtitle renditions are read by
                // ReadHlsSubtitleRenditions.
                if (Attribute(attributes, "TYPE") != "AUDIO")
                    continue;
                HlsAudioRendition rendition;
                rendition.groupId = Attribute(attributes, "GROUP-ID");
                rendition.name = Attribute(attributes, "NAME");
                rendition.language = Attribute(attributes, "LANGUAGE");
                rendition.isDefault = Attribute(attributes, "DEFAULT") == "YES";
                // A rendition without a URI is kept with an empty address.
                if (HasAttribute(attributes, "URI")) {
                    const auto address = Resolve(playlistAddress, Attribute(attributes, "URI"));
                    if (!address)
                        continue; // dropped: not a web address
                    rendition.address = *address;
                }
                playlist.audio.push_back(std::move(rendition));
            }
            continue;
        }
        if (line.starts_with('#'))
            continue; // a comment
        // An address line that follows no EXT-X-STREAM-INF is ignored. An address that does not
        // resolve drops the waiting variant, and the next tag starts afresh.
        if (pending) {
            if (const auto address = Resolve(playlistAddress, line)) {
                pending->address = *address;
                playlist.variants.push_back(std::move(*pending));
            }
            pending.reset();
        }
        // Reading stops once the cap is passed. The variants read so far stay in the result, next
        // to the TooLarge failure set below.
        if (playlist.variants.size() > kManifestMaxFragments)
            break;
    }
    // The audio count is checked only here, after reading, and the overlong-line flag only after
    // the whole text has been read.
    if (lines.TooLong() || playlist.variants.size() > kManifestMaxFragments ||
        playlist.audio.size() > kManifestMaxFragments)
        playlist.failure = StreamFailure::TooLarge;
    return playlist;
}

MediaPlaylist ReadMediaPlaylist(std::string_view text, std::string_view playlistAddress) {
    MediaPlaylist playlist;
    // A broken playlist names the value it could not read, when it can.
    auto fail = [&playlist](StreamFailure failure, std::string_view unreadable = {}) {
        MediaPlaylist failed;
        failed.failure = failure;
        failed.unreadable = std::string(unreadable);
        playlist = std::move(failed);
        return playlist;
    };
    if (text.size() > kManifestMaxBytes)
        return fail(StreamFailure::TooLarge);
    if (!LooksLikeHlsPlaylist(text))
        return fail(StreamFailure::NotAManifest);

    // Values from tags that apply to the next address line only. They are reset after each
    // segment, whereas `key` stays in force until the next EXT-X-KEY.
    double pendingSeconds = 0;
    std::optional<LengthAtOffset> pendingRange;
    bool pendingDiscontinuity = false;
    std::optional<KeyState> key;
    // Where the last range of each file ended, for "<length>" alone.
    std::map<std::string, std::int64_t, std::less<>> rangeEnds;

    // Without an explicit IV, the IV is the sequence number of the segment: mediaSequence plus the
    // segment's index. With mediaSequence 10, the third segment (index 2) gets 12. The sequence
    // used is the one read so far.
    auto currentKey = [&key, &playlist](std::size_t segmentIndex) -> std::optional<FragmentKey> {
        if (!key)
            return std::nullopt;
        const auto sequence = static_cast<std::uint64_t>(playlist.mediaSequence) + segmentIndex;
        return FragmentKey{key->address, key->iv.value_or(SequenceIv(sequence))};
    };

    LineReader lines(SkipHeaderNoise(text));
    std::string_view line;
    while (lines.Next(line)) {
        if (line.empty())
            continue;
        if (const auto tag = ReadTag(line)) {
            if (tag->name == "#EXTINF") {
                // "9.009,Title" gives 9.009; the title is ignored.
                pendingSeconds = ReadSeconds(tag->value.substr(0, tag->value.find(',')));
            } else if (tag->name == "#EXT-X-BYTERANGE") {
                // The range waits for the next address line. An unreadable one fails the whole
                // playlist.
                pendingRange = ReadLengthAtOffset(Trim(tag->value));
                if (!pendingRange)
                    return fail(StreamFailure::NotAManifest, "EXT-X-BYTERANGE");
            } else if (tag->name == "#EXT-X-DISCONTINUITY") {
                pendingDiscontinuity = true;
            } else if (tag->name == "#EXT-X-TARGETDURATION") {
                playlist.targetSeconds = ReadSeconds(tag->value);
            } else if (tag->name == "#EXT-X-MEDIA-SEQUENCE") {
                // An unreadable sequence number counts as 0.
                playlist.mediaSequence = ReadLooseCount(tag->value).value_or(0);
            } else if (tag->name == "#EXT-X-ENDLIST") {
                playlist.ended = true;
            } else if (tag->name == "#EXT-X-PLAYLIST-TYPE") {
                // A VOD playlist never changes: every segment is already there.
                playlist.ended = playlist.ended || Trim(tag->value) == "VOD";
            } else if (tag->name == "#EXT-X-KEY") {
                const auto attributes = ReadAttributeList(tag->value);
                const std::string method = Attribute(attributes, "METHOD");
                // METHOD=NONE leaves the following segments unencrypted.
                if (method == "NONE") {
                    key.reset();
                    continue;
                }
                const std::string format = Attribute(attributes, "KEYFORMAT");
                // Any other method fails as Encrypted, and so does a missing METHOD, which reads
                // as "". A KEYFORMAT that is absent or "identity" is accepted.
                if (method != "AES-128" || (!format.empty() && format != "identity"))
                    return fail(StreamFailure::Encrypted);
                if (!HasAttribute(attributes, "URI"))
                    return fail(StreamFailure::NotAManifest, "EXT-X-KEY@URI");
                const auto address = Resolve(playlistAddress, Attribute(attributes, "URI"));
                if (!address)
                    return fail(StreamFailure::UnsafeAddress);
                KeyState state{*address, std::nullopt};
                // Without an IV attribute, currentKey derives one per segment from the sequence
                // number.
                if (HasAttribute(attributes, "IV")) {
                    state.iv = ReadIv(Attribute(attributes, "IV"));
                    if (!state.iv)
                        return fail(StreamFailure::NotAManifest, "EXT-X-KEY@IV");
                }
                key = std::move(state);
            } else if (tag->name == "#EXT-X-MAP") {
                const auto attributes = ReadAttributeList(tag->value);
                if (!HasAttribute(attributes, "URI"))
                    return fail(StreamFailure::NotAManifest, "EXT-X-MAP@URI");
                const auto address = Resolve(playlistAddress, Attribute(attributes, "URI"));
                if (!address)
                    return fail(StreamFailure::UnsafeAddress);
                // The map is kept as a Fragment. A range written without an offset starts at 0
                // here; it is not looked up in, or added to, rangeEnds.
                Fragment map;
                map.address = *address;
                if (HasAttribute(attributes, "BYTERANGE")) {
                    const auto written = ReadLengthAtOffset(Attribute(attributes, "BYTERANGE"));
                    if (!written)
                        return fail(StreamFailure::NotAManifest, "EXT-X-MAP@BYTERANGE");
                    map.range = MakeRange(written->offset.value_or(0), written->length);
                    if (!map.range)
                        return fail(StreamFailure::NotAManifest, "EXT-X-MAP@BYTERANGE");
                }
                // The key in force where the map tag appears.
                map.key = currentKey(playlist.segments.size());
                // A map before any segment simply replaces the previous one. Once segments exist,
                // an identical map (same address and range, the key not compared) is skipped.
                if (playlist.init && !playlist.segments.empty()) {
                    const bool same =
                        playlist.init->address == map.address &&
                        (playlist.init->range.has_value() == map.range.has_value()) &&
                        (!map.range || (playlist.init->range->offset == map.range->offset &&
                                        playlist.init->range->length == map.range->length));
                    // One track has one initialisation section; a stream that
                    // switches to another in the middle cannot be one file.
                    if (!same)
                        return fail(StreamFailure::NoPlayableVariant);
                    continue;
                }
                playlist.init = std::move(map);
            }
            continue;
        }
        if (line.starts_with('#'))
            continue; // a comment
        // The check comes before the append, so at most kManifestMaxFragments segments are kept.
        if (playlist.segments.size() >= kManifestMaxFragments)
            return fail(StreamFailure::TooLarge);
        const auto address = Resolve(playlistAddress, line);
        if (!address)
            return fail(StreamFailure::UnsafeAddress);
        Fragment segment;
        segment.address = *address;
        segment.seconds = pendingSeconds;
        segment.discontinuity = pendingDiscontinuity;
        segment.key = currentKey(playlist.segments.size());
        if (pendingRange) {
            std::int64_t offset = 0;
            // An explicit offset is used as written. A bare length continues the last range of the
            // same address, and with no earlier range for that address it fails.
            if (pendingRange->offset) {
                offset = *pendingRange->offset;
            } else {
                const auto end = rangeEnds.find(segment.address);
                if (end == rangeEnds.end())
                    return fail(StreamFailure::NotAManifest, "EXT-X-BYTERANGE");
                offset = end->second;
            }
            segment.range = MakeRange(offset, pendingRange->length);
            if (!segment.range)
                return fail(StreamFailure::NotAManifest, "EXT-X-BYTERANGE");
            // 500@0 records 500; a following bare 300 then gives offset 500 and records 800.
            rangeEnds[segment.address] = segment.range->offset + segment.range->length;
        }
        playlist.segments.push_back(std::move(segment));
        // These values belong to this segment only; the key is left in force.
        pendingSeconds = 0;
        pendingRange.reset();
        pendingDiscontinuity = false;
    }
    // An overlong line fails the playlist even when every tag and segment was read.
    if (lines.TooLong())
        return fail(StreamFailure::TooLarge);
    return playlist;
}

// Writes the tags at version 7, with every duration exact. A key tag is written only when the key
// differs from the last one written, and it always carries an IV, so the output never depends on
// sequence-derived IVs.
std::string WriteMediaPlaylist(const MediaPlaylist& playlist) {
    std::string text = "#EXTM3U\n#EXT-X-VERSION:7\n";
    text += "#EXT-X-TARGETDURATION:" + NumberText(playlist.targetSeconds) + "\n";
    text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(playlist.mediaSequence) + "\n";

    std::optional<FragmentKey> written; // the key in force in the text so far
    auto writeKey = [&text, &written](const std::optional<FragmentKey>& key) {
        // Two keys are the same when both are absent, or when both the address and the IV match.
        const bool same = key.has_value() == written.has_value() &&
                          (!key || (key->address == written->address && key->iv == written->iv));
        if (same)
            return;
        if (key)
            text += "#EXT-X-KEY:METHOD=AES-128,URI=\"" + key->address + "\",IV=" + HexOf(key->iv) +
                    "\n";
        else
            text += "#EXT-X-KEY:METHOD=NONE\n";
        written = key;
    };
    // Always "length@offset", so the output never relies on continuing the previous range.
    auto rangeText = [](const ByteRange& range) {
        return std::to_string(range.length) + "@" + std::to_string(range.offset);
    };

    if (playlist.init) {
        // The map's key is written before the map, so the key that applied to it is in force where
        // it appears.
        writeKey(playlist.init->key);
        text += "#EXT-X-MAP:URI=\"" + playlist.init->address + "\"";
        if (playlist.init->range)
            text += ",BYTERANGE=\"" + rangeText(*playlist.init->range) + "\"";
        text += "\n";
    }
    for (const Fragment& segment : playlist.segments) {
        writeKey(segment.key);
        if (segment.discontinuity)
            text += "#EXT-X-DISCONTINUITY\n";
        // The title after the comma is left empty.
        text += "#EXTINF:" + NumberText(segment.seconds) + ",\n";
        if (segment.range)
            text += "#EXT-X-BYTERANGE:" + rangeText(*segment.range) + "\n";
        text += segment.address + "\n";
    }
    if (playlist.ended)
        text += "#EXT-X-ENDLIST\n";
    return text;
}

} // namespace tarnix
