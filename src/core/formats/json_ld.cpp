/*
 * Collects video descriptions from one JSON-LD block. The block is parsed as strict JSON, Walk
 * visits its objects and arrays in document order, and VideoOf turns each video object into a
 * JsonLdVideo, with HeightOf, LanguageOf and ReadCaptions reading its loosely typed fields. An
 * object counts as a video when its @type names a VideoObject, or when it sits under a "video" key
 * and has a contentUrl or embedUrl. A block that does not parse yields no videos.
 */
#include "core/formats/json_ld.hpp"

#include "core/text/text.hpp"

#include <nlohmann/json.hpp>

namespace tarnix {
namespace {

using Json = nlohmann::json;

// Linked data is a few levels deep; anything deeper is not worth a walk.
constexpr int kMaxDepth = 32;
// Heights beyond this are no video's.
constexpr std::int64_t kMaxHeight = 100000;

// Any type name ending in "VideoObject" counts, so a prefixed one such as "schema:VideoObject"
// matches. @type may be a string or an array, and non-string entries in it are ignored.
bool NamesVideoObject(const Json& type) {
    const auto isVideo = [](const Json& name) {
        return name.is_string() && name.get_ref<const std::string&>().ends_with("VideoObject");
    };
    if (type.is_array()) {
        for (const auto& name : type)
            if (isVideo(name))
                return true;
        return false;
    }
    return isVideo(type);
}

std::string StringOf(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// 720, "720", "720 px" or {"value": 720}.
int HeightOf(const Json& value, int depth = 0) {
    // Also used for width. Unsigned values are capped at kMaxHeight + 1 before the cast, so a huge
    // one cannot wrap negative and still ends as 0. Floats are truncated (720.9 gives 720, and NaN
    // fails both comparisons and gives 0). Only one level of {"value": ...} is followed, and any
    // result outside 1 to 100000 is 0, the same as a missing height.
    std::int64_t height = 0;
    if (value.is_number_integer() || value.is_number_unsigned())
        height = value.is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                  value.get<std::uint64_t>(), kMaxHeight + 1))
                                            : value.get<std::int64_t>();
    else if (value.is_number_float()) {
        const double number = value.get<double>();
        height = number > 0 && number <= kMaxHeight ? static_cast<std::int64_t>(number) : 0;
    } else if (value.is_string())
        height = ReadInteger(value.get_ref<const std::string&>());
    else if (value.is_object() && depth == 0 && value.contains("value"))
        return HeightOf(value["value"], 1);
    return height > 0 && height <= kMaxHeight ? static_cast<int>(height) : 0;
}

// inLanguage is a tag ("en") or a Language object.
std::string LanguageOf(const Json& value) {
    // alternateName is tried before name; any other shape gives an empty tag.
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_object())
        for (const char* name : {"alternateName", "name"})
            if (const auto found = value.find(name); found != value.end() && found->is_string())
                return found->get<std::string>();
    return {};
}

void ReadCaptions(const Json& value, std::vector<JsonLdCaption>& captions) {
    // A string item is the address itself; in an object contentUrl wins over url. An item without
    // an address is dropped even when it has a language or name.
    const auto one = [&captions](const Json& item) {
        JsonLdCaption caption;
        if (item.is_string()) {
            caption.address = item.get<std::string>();
        } else if (item.is_object()) {
            for (const char* name : {"contentUrl", "url"})
                if (const auto found = item.find(name); found != item.end() && found->is_string()) {
                    caption.address = found->get<std::string>();
                    break;
                }
            if (const auto language = item.find("inLanguage"); language != item.end())
                caption.language = LanguageOf(*language);
            if (const auto name = item.find("name"); name != item.end())
                caption.name = StringOf(*name);
            if (const auto format = item.find("encodingFormat"); format != item.end())
                caption.encodingFormat = StringOf(*format);
        }
        if (!caption.address.empty())
            captions.push_back(std::move(caption));
    };
    if (value.is_array())
        for (const auto& item : value)
            one(item);
    else
        one(value);
}

// Fields that are missing or of the wrong type keep their defaults; contentUrl may be one string
// or an array, and non-string items in the array are skipped.
JsonLdVideo VideoOf(const Json& object) {
    JsonLdVideo video;
    if (const auto name = object.find("name"); name != object.end())
        video.name = StringOf(*name);
    if (const auto content = object.find("contentUrl"); content != object.end()) {
        if (content->is_string())
            video.contentUrls.push_back(content->get<std::string>());
        else if (content->is_array())
            for (const auto& item : *content)
                if (item.is_string())
                    video.contentUrls.push_back(item.get<std::string>());
    }
    if (const auto embed = object.find("embedUrl"); embed != object.end())
        video.embedUrl = StringOf(*embed);
    if (const auto height = object.find("height"); height != object.end())
        video.height = HeightOf(*height);
    if (const auto width = object.find("width"); width != object.end())
        video.width = HeightOf(*width);
    if (const auto format = object.find("encodingFormat"); format != object.end())
        video.encodingFormat = StringOf(*format);
    if (const auto caption = object.find("caption"); caption != object.end())
        ReadCaptions(*caption, video.captions);
    return video;
}

// isVideoValue says whether value is, or lies in an array under, a member named "video". Arrays
// pass the flag on to their items, while objects set it anew for each member from its key. An
// object taken as a video is still walked, so videos nested in it follow their parent in the list.
// Anything deeper than kMaxDepth is skipped silently.
void Walk(const Json& value, bool isVideoValue, int depth, std::vector<JsonLdVideo>& videos) {
    if (depth > kMaxDepth)
        return;
    if (value.is_array()) {
        // An array under "video" holds videos too.
        for (const auto& item : value)
            Walk(item, isVideoValue, depth + 1, videos);
        return;
    }
    if (!value.is_object())
        return;
    const auto type = value.find("@type");
    const bool typed = type != value.end() && NamesVideoObject(*type);
    if (typed || (isVideoValue && (value.contains("contentUrl") || value.contains("embedUrl"))))
        videos.push_back(VideoOf(value));
    for (const auto& [key, member] : value.items())
        if (member.is_object() || member.is_array())
            Walk(member, key == "video", depth + 1, videos);
}

} // namespace

std::vector<JsonLdVideo> ReadJsonLdVideos(std::string_view block) {
    // Without exceptions: a broken block is skipped, not fatal.
    const Json root = Json::parse(block.begin(), block.end(), nullptr, false);
    std::vector<JsonLdVideo> videos;
    if (!root.is_discarded())
        Walk(root, false, 0, videos);
    return videos;
}

} // namespace tarnix
