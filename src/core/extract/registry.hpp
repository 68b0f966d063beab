// The readers of links in their order: the first that claims a link reads it.
#pragma once

#include "core/extract/sites.hpp"
#include "core/media/reader.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

class ReaderRegistry {
  public:
    explicit ReaderRegistry(SiteHosts hosts = RealSiteHosts()) : hosts_(std::move(hosts)) {}

    // Appends a reader after those already there: one of its own, or one
    // that lives as long as the program (RecipeReader, YouTubeReader).
    void Add(std::unique_ptr<LinkReader> reader);
    void Add(const LinkReader& reader);

    // The first reader that claims `link`, or nullptr when none does (the
    // Download button then does nothing).
    const LinkReader* ReaderFor(std::string_view link) const;

    // The link read by the readers that claim it, in order, starting after
    // `after` (from the first when null): the first that finds choices (or
    // YouTube's quality list) wins. A page that only embeds a player of a
    // known site is read as that site's clip. When nothing is found, the
    // reading's failure is the most telling of the readers' reasons.
    struct Found {
        LinkReading reading;
        const LinkReader* reader = nullptr; // the reader that found it
        std::string link;                   // the link it read (an embedded one)
    };
    Found ReadOnward(std::string_view link, const ReadContext& context,
                     const LinkReader* after = nullptr) const;

    const SiteHosts& Hosts() const { return hosts_; }

  private:
    // One pass over the readers; keeps the most telling failure in
    // `failure` and the players the pages embed in `players`.
    Found ReadInOrder(std::string_view link, const ReadContext& context, const LinkReader* after,
                      Reason& failure, std::vector<std::string>* players) const;

    SiteHosts hosts_;
    std::vector<std::unique_ptr<LinkReader>> owned_;
    std::vector<const LinkReader*> order_;
};

// Every reader the program has, in order:
//   1. the site recipes (Vbox7 and Zazz, Mnogozle, Vbox, Sportal, Mqsto) and
//      YouTube's format list, each for its own hosts;
//   2. Vbox7's player options, for Vbox7 clips the recipe finds nothing for;
//   3. any web page (a media file, a manifest, a page with a video);
//   4. yt-dlp, when it is installed.
ReaderRegistry StandardReaders(const SiteHosts& hosts = RealSiteHosts());

// The reader of one site's recipe, claiming that site's hosts; one instance
// per kind for the life of the program.
const LinkReader& RecipeReader(SiteKind kind);

// The reader of YouTube pages' format lists.
const LinkReader& YouTubeReader();

} // namespace tarnix
