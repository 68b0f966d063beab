// The readers of today's web, tried after the site recipes and YouTube's
// format list: Vbox7's player options, any web page, and yt-dlp when it is
// installed. Each reads before the run and offers its choices.
#pragma once

#include "core/media/reader.hpp"

namespace tarnix {

// A Vbox7 clip read from its player's options ("/aj/player/item/options").
const LinkReader& Vbox7OptionsReader();

// Any http or https link: a media file, a stream manifest or a page with a
// video on it.
const LinkReader& WebPageReader();

// A link of a stream protocol Tarnix does not speak (rtmp:// and its
// kinds): it says so instead of being nobody's link.
const LinkReader& OtherProtocolReader();

// Any http or https link, read by yt-dlp when it is on the PATH and new
// enough; otherwise it finds nothing and says nothing.
const LinkReader& YtDlpReader();

} // namespace tarnix
