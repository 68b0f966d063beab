// The page reading of a build without the HTML parser: every other reader
// (direct files, manifests, the site recipes, Vbox7's options) still works;
// a page ends with a reason that says what is missing.
#include "core/formats/html_media.hpp"

namespace tarnix {

LinkReading ReadHtmlMedia(std::string_view, std::string_view pageAddress, const SiteHosts&) {
    LinkReading reading;
    reading.info.pageAddress = std::string(pageAddress);
    reading.failure = MakeReason(ReasonCode::PagesNotInThisBuild);
    return reading;
}

} // namespace tarnix
