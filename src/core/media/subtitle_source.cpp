/*
 * Reads a subtitle file's format from its media type or its address's path, and picks which
 * sources to fetch. Preference lists come from a user's comma list. Single picks match by primary
 * subtag. When "all" is asked, one source is kept for each whole language tag. Sources can be
 * narrowed to an HLS group, and new ones are merged in without repeating an address and group
 * pair.
 */
#include "core/media/subtitle_source.hpp"

#include "core/text/text.hpp"

#include <algorithm>

namespace tarnix {
namespace {

// The address's path, lowered, without its query and fragment.
std::string PathOf(std::string_view address) {
    return AsciiLower(address.substr(0, address.find_first_of("?#")));
}

// An empty primary subtag never matches, so a source without a language is never picked by
// preference, and a blank preference matches nothing.
bool SameLanguage(std::string_view a, std::string_view b) {
    const std::string first = PrimarySubtag(a);
    return !first.empty() && first == PrimarySubtag(b);
}

} // namespace

SubtitleFormat SubtitleFormatOf(std::string_view address, std::string_view type) {
    // Parameters after ';' are dropped before trimming and lowering: "Text/VTT; charset=utf-8"
    // gives "text/vtt".
    const std::string lowered = AsciiLower(TrimSpaces(type.substr(0, type.find(';'))));
    if (lowered == "text/vtt")
        return SubtitleFormat::WebVtt;
    if (lowered == "application/ttml+xml" || lowered == "application/ttaf+xml" ||
        lowered == "application/xml" || lowered == "text/xml")
        return SubtitleFormat::Ttml;
    const std::string path = PathOf(address);
    for (std::string_view ending : {".ttml", ".dfxp", ".xml", ".ttml2"})
        if (path.ends_with(ending))
            return SubtitleFormat::Ttml;
    return SubtitleFormat::WebVtt;
}

std::vector<std::string> SubtitleLanguageList(std::string_view list) {
    std::vector<std::string> languages;
    // A trailing comma leaves the list empty after remove_prefix, ending the loop: " bg, ,en,"
    // gives ["bg", "en"].
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = TrimSpaces(list.substr(0, comma));
        if (!item.empty())
            languages.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return languages;
}

bool WantsAllLanguages(const std::vector<std::string>& languages) {
    return std::any_of(languages.begin(), languages.end(),
                       [](const std::string& tag) { return EqualsIgnoreAsciiCase(tag, "all"); });
}

std::string PrimarySubtag(std::string_view tag) {
    tag = TrimSpaces(tag);
    return AsciiLower(tag.substr(0, tag.find_first_of("-_")));
}

int ChooseSubtitle(const std::vector<SubtitleSource>& sources,
                   const std::vector<std::string>& preferred) {
    if (sources.empty())
        return -1;
    // Preferences are the outer loop, so their order outranks the sources' order: preferring
    // ["de", "en"] over sources ["en", "de-AT"] returns 1.
    for (const std::string& language : preferred)
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (SameLanguage(language, sources[i].language))
                return static_cast<int>(i);
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].isDefault)
            return static_cast<int>(i);
    return 0;
}

std::vector<int> ChooseSubtitles(const std::vector<SubtitleSource>& sources,
                                 const std::vector<std::string>& preferred) {
    if (!WantsAllLanguages(preferred)) {
        const int one = ChooseSubtitle(sources, preferred);
        return one < 0 ? std::vector<int>{} : std::vector<int>{one};
    }
    // One of each language: its default-marked source, else its first.
    std::vector<int> chosen;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Unlike ChooseSubtitle, this compares whole tags, trimmed and lowered, so "pt-BR" and
        // "pt" each get a source, and all sources without a language share one slot.
        const std::string language = AsciiLower(TrimSpaces(sources[i].language));
        const auto same = std::find_if(chosen.begin(), chosen.end(), [&](int known) {
            return AsciiLower(TrimSpaces(sources[static_cast<std::size_t>(known)].language)) ==
                   language;
        });
        if (same == chosen.end())
            chosen.push_back(static_cast<int>(i));
        else if (sources[i].isDefault && !sources[static_cast<std::size_t>(*same)].isDefault)
            *same = static_cast<int>(i);
    }
    return chosen;
}

std::vector<SubtitleSource> SubtitlesForGroup(const std::vector<SubtitleSource>& sources,
                                              std::string_view group) {
    if (group.empty())
        return sources;
    std::vector<SubtitleSource> kept;
    for (const SubtitleSource& source : sources)
        if (source.group.empty() || source.group == group)
            kept.push_back(source);
    return kept;
}

void AddSubtitleSources(std::vector<SubtitleSource>& sources, std::vector<SubtitleSource> more) {
    for (SubtitleSource& source : more) {
        const bool known =
            std::any_of(sources.begin(), sources.end(), [&source](const SubtitleSource& each) {
                // A source counts as known only when both address and group match, so one address
                // in two groups is kept twice. Repeats within `more` are dropped too, since each
                // kept one is appended before the next is checked.
                return each.address == source.address && each.group == source.group;
            });
        if (!known)
            sources.push_back(std::move(source));
    }
}

std::string SubtitleName(const SubtitleSource& source) {
    if (!source.label.empty())
        return source.label;
    if (!source.language.empty())
        return source.language;
    return "subtitles";
}

} // namespace tarnix
