// Linked data in pages (<script type="application/ld+json">): the videos a
// page describes as schema.org VideoObjects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

// A VideoObject's "caption": a MediaObject (or a plain address).
struct JsonLdCaption {
    std::string address;  // contentUrl (or url), as written
    std::string language; // inLanguage: a tag, or a Language's name/alternateName
    std::string name;
    std::string encodingFormat;
};

struct JsonLdVideo {
    std::string name;
    std::vector<std::string> contentUrls; // as written, not yet resolved
    std::string embedUrl;                 // a player page, as written
    int height = 0;                       // 0 when not given
    int width = 0;                        // 0 when not given
    std::string encodingFormat;           // "video/mp4", "mp4", ... as written
    std::vector<JsonLdCaption> captions;
};

// Every VideoObject of one JSON-LD block: at the top, in arrays, inside
// "@graph" and as any object's "video" (an article's clip, with or without
// its "@type"). A block that is no JSON, or JSON nested deeper than a page
// ever needs, gives nothing.
std::vector<JsonLdVideo> ReadJsonLdVideos(std::string_view block);

} // namespace tarnix
