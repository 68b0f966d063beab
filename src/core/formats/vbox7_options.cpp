/*
 * Turns Vbox7 links into clip ids, builds a clip's options and play-page addresses, and reads the
 * options JSON into download choices. ReadVbox7Options parses the answer and takes the file named
 * by options.src. It strips that file's extension and its last underscore suffix to get a base
 * name shared by every size. It then rebuilds one MP4 address per listed height, plus an .m3u8
 * playlist, by resolving those names against the source. Heights pass through NumberOf, which
 * takes numbers or numeric strings and pushes oversized values out of range so the filter drops
 * them. Every choice carries the given referer.
 */
#include "core/formats/vbox7_options.hpp"

#include "core/formats/media_type.hpp"
#include "core/net/url.hpp"
#include "core/text/decode.hpp"
#include "core/text/text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarnix {
namespace {

using Json = nlohmann::json;

// Heights above this count as unreal; NumberOf clamps larger unsigned values to one above it so
// the caller's range check rejects them instead of the cast wrapping.
constexpr std::int64_t kMaxHeight = 100000;

bool IsAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Takes up to 32 ASCII letters and digits from the start and stops at the first other character,
// so "abc12?x" gives "abc12" and a leading "?" gives an empty id.
std::string LeadingId(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && length < 32 && IsAlphanumeric(text[length]))
        ++length;
    return std::string(text.substr(0, length));
}

// Reads a JSON integer, float or numeric string as an integer; floats outside (0, kMaxHeight] and
// any other type give 0, so a missing value means no height. Negative integers pass through for
// the caller to reject.
std::int64_t NumberOf(const Json& value) {
    if (value.is_number_unsigned())
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(value.get<std::uint64_t>(), kMaxHeight + 1));
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return number > 0 && number <= kMaxHeight ? static_cast<std::int64_t>(number) : 0;
    }
    if (value.is_string())
        return ReadInteger(value.get_ref<const std::string&>());
    return 0;
}

// Empty when the member is missing or is not a string, so callers never check types themselves.
std::string StringMember(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

// "play:" is tried first; only without it do "?vid=" and then "&vid=" count.
std::string Vbox7LinkClipId(std::string_view link) {
    if (const auto play = link.find("play:"); play != std::string_view::npos)
        return LeadingId(link.substr(play + 5));
    for (const std::string_view marker : {"?vid=", "&vid="})
        if (const auto vid = link.find(marker); vid != std::string_view::npos)
            return LeadingId(link.substr(vid + marker.size()));
    return {};
}

std::string Vbox7OptionsAddress(std::string_view clipId, const SiteHosts& hosts,
                                std::string_view scheme) {
    // The id is percent-encoded before it goes into the query.
    return std::string(scheme) + "://" + hosts.vbox7Service +
           "/aj/player/item/options?vid=" + PercentEncode(clipId);
}

std::string Vbox7PlayPage(std::string_view clipId, const SiteHosts& hosts,
                          std::string_view scheme) {
    return std::string(scheme) + "://" + hosts.vbox7Service + "/play:" + PercentEncode(clipId);
}

LinkReading ReadVbox7Options(std::string_view answer, std::string_view referer) {
    const std::string text = DecodeText(answer, TextEncoding::Utf8);
    // Parsed without exceptions: bad JSON comes back discarded and maps to ServiceUnreadable.
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return FailedReading(MakeReason(ReasonCode::ServiceUnreadable));
    const auto options = root.find("options");
    // No options object is read as a refusal, and the answer's "error" text, made printable, goes
    // into the reason.
    if (options == root.end() || !options->is_object()) {
        const std::string error = StringMember(root, "error");
        return FailedReading(MakeReason(ReasonCode::NotAvailable, PrintableText(error)));
    }

    const std::string given = StringMember(*options, "src");
    // In libcurl's own spelling, so that every address made of it is too.
    const auto canonical = given.empty() ? std::nullopt : ResolveAddress(given, given);
    // An empty src, or one that does not resolve, gives NotAvailable.
    if (!canonical)
        return FailedReading(MakeReason(ReasonCode::NotAvailable));
    const std::string& source = *canonical;
    // ".../4d6f2ba1c4_480.mp4" -> "4d6f2ba1c4": the name every size shares.
    std::string base = LastPathSegment(source);
    if (const auto dot = base.rfind('.'); dot != std::string::npos)
        base.resize(dot);
    if (const auto underscore = base.rfind('_'); underscore != std::string::npos)
        base.resize(underscore);
    // These two base names are read as a blocked clip, not as a file.
    if (base == "vn" || base == "na")
        return FailedReading(MakeReason(ReasonCode::Blocked));
    if (base.empty())
        return FailedReading(MakeReason(ReasonCode::NotAvailable));

    // A missing highestRes, or one of 0 or below, leaves the list uncapped. Example: resolutions
    // [480, 1080, 720, 480] with highestRes 720 keep 720 and 480 after sorting and dedup.
    std::int64_t highest = 0;
    if (const auto found = options->find("highestRes"); found != options->end())
        highest = NumberOf(*found);
    std::vector<int> heights;
    if (const auto found = options->find("resolutions");
        found != options->end() && found->is_array())
        for (const auto& item : *found) {
            const std::int64_t height = NumberOf(item);
            if (height > 0 && height <= kMaxHeight && (highest <= 0 || height <= highest))
                heights.push_back(static_cast<int>(height));
        }
    // Sorting downward first puts the best size first and makes repeats adjacent, which
    // std::unique needs before it can drop them.
    std::sort(heights.begin(), heights.end(), std::greater<>());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());

    LinkReading reading;
    reading.info.title = StringMember(*options, "title");
    reading.info.pageAddress = std::string(referer);
    const std::string name = PercentEncode(base);
    const auto addChoice = [&](std::string_view address, int height) {
        MediaChoice choice = MakeMediaChoice(address, {}, height);
        choice.referer = std::string(referer);
        reading.info.choices.push_back(std::move(choice));
    };
    // Each file lies in the source's folder.
    const auto beside = [&source](const std::string& fileName) {
        return ResolveAddress(source, fileName);
    };
    for (const int height : heights)
        if (const auto address = beside(name + "_" + std::to_string(height) + ".mp4"))
            addChoice(*address, height);
    // No sizes listed: the source itself, when it is a file.
    if (reading.info.choices.empty() && StreamKindOf({}, source) == MediaKind::File)
        addChoice(source, 0);
    // The playlist is added last whenever it resolves, even when sized files were added.
    if (const auto playlist = beside(name + ".m3u8"))
        addChoice(*playlist, 0);
    return reading;
}

} // namespace tarnix
