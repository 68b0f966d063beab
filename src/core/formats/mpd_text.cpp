// The text sets of a DASH manifest: subtitles as sidecar files or segments.
#include "core/formats/mpd.hpp"
#include "core/formats/xml_nodes.hpp"

#include "core/media/manifest_limits.hpp"
#include "core/net/url.hpp"
#include "core/text/text.hpp"

#include <pugixml.hpp>

namespace tarnix {
namespace {

// The base of a level: its BaseURL read against the one above; an address
// that is no web address leaves the level without a base.
std::optional<std::string> BaseOf(const std::optional<std::string>& above,
                                  const pugi::xml_node& node, bool& hasBaseUrl) {
    // When this level has no BaseURL, or there is no base above to read it against, the base above
    // is returned unchanged. The flag is only ever set, never cleared, so a caller seeds it with
    // whether a level above already had a BaseURL of its own.
    const pugi::xml_node base = Child(node, "BaseURL");
    if (!base || !above)
        return above;
    hasBaseUrl = true;
    return ResolveAddress(*above, TrimSpaces(base.text().get()));
}

// Any of the three addressing elements counts, SegmentBase included, so a representation with a
// SegmentBase is listed as segmented rather than as a sidecar.
bool HasSegments(const pugi::xml_node& node) {
    return Child(node, "SegmentTemplate") || Child(node, "SegmentList") ||
           Child(node, "SegmentBase");
}

// contentType "text" decides alone, whatever the type says. Otherwise "application/mp4" with
// codecs "stpp.ttml.im1t" or "wvtt" is text, and with "avc1" it is not.
bool IsTextType(std::string_view contentType, std::string_view mimeType, std::string_view codecs) {
    if (contentType == "text" || mimeType.starts_with("text/") ||
        mimeType.starts_with("application/ttml"))
        return true;
    // Text in fMP4 is told by its codec.
    return mimeType == "application/mp4" &&
           (codecs.starts_with("stpp") || codecs.starts_with("wvtt"));
}

// The first Role with a non-empty value wins. An empty string means no Role gave one.
std::string RoleOf(const pugi::xml_node& node) {
    std::string role;
    ForEachChild(node, "Role", [&role](const pugi::xml_node& element) {
        if (role.empty())
            role = element.attribute("value").value();
    });
    return role;
}

} // namespace

std::vector<DashTextTrack> ReadMpdTextTracks(std::string_view text,
                                             std::string_view manifestAddress) {
    std::vector<DashTextTrack> tracks;
    // An oversized or unparsable manifest, or one that is not a static MPD, yields an empty list
    // rather than a failure.
    if (text.size() > kManifestMaxBytes)
        return tracks;
    pugi::xml_document document;
    // Plain parsing: no DOCTYPE is read, so no entity is ever expanded.
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype))
        return tracks;
    const pugi::xml_node root = document.document_element();
    if (LocalName(root) != "MPD" || std::string_view(root.attribute("type").value()) == "dynamic")
        return tracks;
    // Only the first Period is read.
    const pugi::xml_node period = Child(root, "Period");
    if (!period)
        return tracks;
    // BaseURLs on the MPD and the Period feed the chain but do not count as a track's own base. A
    // text representation whose only BaseURL is at one of those levels is skipped unless it is
    // segmented.
    bool unused = false;
    const auto top = BaseOf(std::string(manifestAddress), root, unused);
    const auto periodBase = BaseOf(top, period, unused);
    // A segment element on the Period makes every text track in it segmented.
    const bool periodSegments = HasSegments(period);
    ForEachChild(period, "AdaptationSet", [&](const pugi::xml_node& set) {
        const std::string_view contentType = set.attribute("contentType").value();
        const std::string_view setMime = set.attribute("mimeType").value();
        const std::string_view setCodecs = set.attribute("codecs").value();
        bool setHasBase = false;
        const auto setBase = BaseOf(periodBase, set, setHasBase);
        const std::string role = RoleOf(set);
        const pugi::xml_node setLabel = Child(set, "Label");
        ForEachChild(set, "Representation", [&](const pugi::xml_node& node) {
            // The fragment cap bounds the number of tracks. Representations past it are skipped.
            if (tracks.size() >= kManifestMaxFragments)
                return;
            const std::string_view ownMime = node.attribute("mimeType").value();
            // An empty mimeType on the representation falls back to the set's. The codecs
            // attribute, when present, replaces the set's even if it is empty.
            const std::string_view mime = ownMime.empty() ? setMime : ownMime;
            const std::string_view codecs =
                node.attribute("codecs") ? node.attribute("codecs").value() : setCodecs;
            if (!IsTextType(contentType, mime, codecs))
                return;
            // Starts from whether the set had a BaseURL, so a set-level BaseURL also counts as the
            // track's own.
            bool hasBase = setHasBase;
            const auto base = BaseOf(setBase, node, hasBase);
            DashTextTrack track;
            track.language = node.attribute("lang") ? node.attribute("lang").value()
                                                    : set.attribute("lang").value();
            const pugi::xml_node label = Child(node, "Label") ? Child(node, "Label") : setLabel;
            track.label = label ? std::string(TrimSpaces(label.text().get()))
                                : std::string(node.attribute("id").value());
            track.mimeType = std::string(mime);
            track.codecs = std::string(codecs);
            const std::string ownRole = RoleOf(node);
            // The representation's own Role overrides the set's when it has one.
            const std::string& which = ownRole.empty() ? role : ownRole;
            track.captions = which == "caption";
            track.isMain = which == "main";
            // fMP4 text is always treated as segmented, even with no segment element anywhere.
            track.segmented = periodSegments || HasSegments(set) || HasSegments(node) ||
                              mime == "application/mp4";
            if (!track.segmented) {
                // Without a BaseURL of its own the "file" would be the
                // manifest itself.
                if (!hasBase || !base)
                    return;
                track.address = *base;
            }
            tracks.push_back(std::move(track));
        });
    });
    return tracks;
}

} // namespace tarnix
