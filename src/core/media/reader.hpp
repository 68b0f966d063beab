// A reader of links: the one shape in which every source of media (a site's
// recipe, YouTube's format list, later a player's options, a generic page
// reader, yt-dlp) turns a pasted link into a title and media choices. The
// worker and the front ends know readers only through this interface; a new
// source is a new reader in the registry (registry.hpp), never an `if` in
// the worker.
#pragma once

#include "core/media/media.hpp"
#include "core/media/quality_list.hpp"
#include "core/media/reason.hpp"
#include "core/media/site_hosts.hpp"
#include "core/net/fetcher.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnix {

// What a reader may use for one link: the run's fetches (its Stop included)
// and the hosts it talks to.
struct ReadContext {
    const PageFetcher& fetch;
    const SiteHosts& hosts;
};

// When the link is read.
enum class ReadTime {
    // Inside the download worker, right after its "Preparing" status: the
    // reader gives the one media address the run fetches (the site recipes).
    InRun,
    // Before the worker starts, while the front end waits: the reader offers
    // choices and the user picks one (YouTube's quality window; later a
    // generic list of choices). The worker then gets the chosen one.
    BeforeRun,
};

// A link read.
struct LinkReading {
    MediaInfo info; // the choices, best first; a title when the reader had one
    // Why the link gave nothing to download; empty when it gave choices.
    Reason failure;
    // The quality window's five slots, for the reader of YouTube's format
    // list; the front end then shows that window instead of a list.
    std::optional<QualityList> qualities;
    // Clip links of known sites the page embeds (a Vbox7 or YouTube player):
    // the next readers may find the clip there.
    std::vector<std::string> embeddedLinks;
    // A page of several clips (a news page's videos): the clips after the
    // first, each with its own title and choices, best first; `info` is the
    // first. Empty for a link of one clip.
    std::vector<MediaInfo> moreClips;

    bool HasChoices() const { return failure.Empty() && !info.choices.empty(); }
    bool Found() const { return !info.choices.empty(); }
};

// Every clip of a reading: `info`, then the page's further clips.
inline std::vector<MediaInfo> ClipsOf(const LinkReading& reading) {
    std::vector<MediaInfo> clips{reading.info};
    clips.insert(clips.end(), reading.moreClips.begin(), reading.moreClips.end());
    return clips;
}

// A reading that found nothing, and why.
inline LinkReading FailedReading(Reason reason) {
    LinkReading reading;
    reading.failure = std::move(reason);
    return reading;
}

class LinkReader {
  public:
    virtual ~LinkReader() = default;

    // A short name for messages and logs ("Vbox7", "YouTube").
    virtual std::string_view Name() const = 0;
    // Whether the link belongs to this reader; never fetches anything.
    virtual bool Claims(std::string_view link, const SiteHosts& hosts) const = 0;
    virtual ReadTime When() const = 0;
    // Reads the link. Every fetch goes through context.fetch, so Stop ends it.
    virtual LinkReading Read(std::string_view link, const ReadContext& context) const = 0;
    // The clip's title as the saved file's name wants it (cleaned), read
    // whenever the worker needs a name; empty when there is none.
    virtual std::string Title(std::string_view link, const ReadContext& context) const = 0;
};

} // namespace tarnix
