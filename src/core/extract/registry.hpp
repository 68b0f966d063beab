// The readers of links in their order: the first that claims a link reads it.
#pragma once

#include "core/extract/reader.hpp"
#include "core/extract/sites.hpp"

#include <memory>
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

    const SiteHosts& Hosts() const { return hosts_; }

  private:
    SiteHosts hosts_;
    std::vector<std::unique_ptr<LinkReader>> owned_;
    std::vector<const LinkReader*> order_;
};

// Every reader the program has, in order:
//   1. the site recipes (Vbox7 and Zazz, Mnogozle, Vbox, Sportal, Mqsto) and
//      YouTube's format list, each for its own hosts;
// the readers still to come go after them, in this order: Vbox7's player
// options, the generic page reader, yt-dlp when installed.
ReaderRegistry StandardReaders(const SiteHosts& hosts = RealSiteHosts());

// The reader of one site's recipe, claiming that site's hosts; one instance
// per kind for the life of the program.
const LinkReader& RecipeReader(SiteKind kind);

// The reader of YouTube pages' format lists.
const LinkReader& YouTubeReader();

// The failure text of a link that gave nothing.
inline constexpr std::string_view kNoMediaFound = "no media found";

} // namespace tarnix
