#include "core/extract/web_readers.hpp"

#include "core/extract/page_reader.hpp"
#include "core/extract/registry.hpp"
#include "core/extract/vbox7_player.hpp"
#include "core/extract/ytdlp_runner.hpp"
#include "core/formats/media_type.hpp"
#include "core/formats/vbox7_options.hpp"
#include "core/net/url.hpp"
#include "core/stream/stream_download.hpp"

namespace tarnix {
namespace {

class Vbox7Options final : public LinkReader {
  public:
    std::string_view Name() const override { return "Vbox7 player"; }

    bool Claims(std::string_view link, const SiteHosts& hosts) const override {
        const LinkSite site = MatchLink(link, hosts);
        return site.action == LinkAction::Download && site.kind == SiteKind::Vbox7 &&
               !Vbox7LinkClipId(link).empty();
    }

    ReadTime When() const override { return ReadTime::BeforeRun; }

    LinkReading Read(std::string_view link, const ReadContext& context) const override {
        return FetchVbox7Options(link, context.fetch, context.hosts);
    }

    // The title comes with the options.
    std::string Title(std::string_view, const ReadContext&) const override { return {}; }
};

// The manifest's subtitles, asked for as the stream itself is.
void AddStreamSubtitles(MediaInfo& clip, const MediaChoice& stream,
                        std::vector<SubtitleSource> subtitles) {
    for (SubtitleSource& source : subtitles) {
        source.headers = stream.headers;
        source.referer = stream.referer;
        source.cookies = stream.cookies;
        source.pageCookies = stream.pageCookies;
        source.userAgent = stream.userAgent;
    }
    AddSubtitleSources(clip.subtitles, std::move(subtitles));
}

// Whether a clip's choices are one stream, whose variants it may offer.
bool LoneStream(const MediaInfo& clip) {
    return clip.choices.size() == 1 && (clip.choices.front().kind == MediaKind::Hls ||
                                        clip.choices.front().kind == MediaKind::Dash);
}

// The variants of the clip's lone stream become its choices, and the
// manifest's subtitles its subtitles; false, with the reason, when the
// manifest cannot be listed (the clip is then left as it was).
bool OfferVariantsOf(MediaInfo& clip, const PageFetcher& fetch, Reason& why) {
    const MediaChoice stream = clip.choices.front();
    StreamDownloadOptions options;
    options.stop = &fetch.Stop();
    options.limits = fetch.Limits();
    options.request.headers = stream.headers;
    options.request.referer = stream.referer;
    options.request.cookies = stream.cookies;
    options.request.pageCookies = stream.pageCookies;
    options.request.userAgent = stream.userAgent;
    options.manifest = stream.manifest;
    const StreamChoiceList list = ListStreamChoices(stream.address, options);
    if (list.choices.empty()) {
        why = list.reason.Empty() ? MakeReason(ReasonCode::NoMedia) : list.reason;
        return false;
    }
    std::vector<MediaChoice> choices;
    for (std::size_t i = 0; i < list.choices.size(); ++i) {
        const StreamChoice& variant = list.choices[i];
        MediaChoice choice = stream;
        choice.label = variant.label;
        choice.height = variant.height;
        choice.variant = variant.label;
        // Audio alone is saved as what it is.
        choice.extension = variant.audioOnly ? "m4a" : "mp4";
        if (i < list.subtitleGroups.size())
            choice.subtitleGroup = list.subtitleGroups[i];
        choices.push_back(std::move(choice));
    }
    clip.choices = std::move(choices);
    AddStreamSubtitles(clip, stream, list.subtitles);
    return true;
}

// A lone stream (a manifest pasted, or the one a page plays) offers its
// variants as the choices; a manifest that cannot be fetched (encrypted,
// live, broken) says why before the run. The further clips of a page offer
// theirs too; one whose manifest cannot be listed keeps its stream, and its
// run says why.
void OfferStreamVariants(LinkReading& reading, const PageFetcher& fetch) {
    for (MediaInfo& clip : reading.moreClips) {
        if (!LoneStream(clip) || fetch.Stopped())
            continue;
        Reason ignored;
        OfferVariantsOf(clip, fetch, ignored);
    }
    if (!LoneStream(reading.info))
        return;
    if (!OfferVariantsOf(reading.info, fetch, reading.failure))
        reading.info.choices.clear();
}

class WebPage final : public LinkReader {
  public:
    std::string_view Name() const override { return "web page"; }

    bool Claims(std::string_view link, const SiteHosts&) const override {
        return IsWebAddress(link);
    }

    ReadTime When() const override { return ReadTime::BeforeRun; }

    LinkReading Read(std::string_view link, const ReadContext& context) const override {
        LinkReading reading = ReadWebPage(link, context.fetch, context.hosts);
        OfferStreamVariants(reading, context.fetch);
        return reading;
    }

    std::string Title(std::string_view, const ReadContext&) const override { return {}; }
};

constexpr std::string_view kRtmp = "RTMP";

class OtherProtocol final : public LinkReader {
  public:
    std::string_view Name() const override { return "other protocol"; }

    bool Claims(std::string_view link, const SiteHosts&) const override {
        return UnsupportedStreamFormat(link, {}) == kRtmp;
    }

    ReadTime When() const override { return ReadTime::BeforeRun; }

    LinkReading Read(std::string_view, const ReadContext&) const override {
        return FailedReading(MakeReason(ReasonCode::UnsupportedFormat, std::string(kRtmp)));
    }

    std::string Title(std::string_view, const ReadContext&) const override { return {}; }
};

class YtDlp final : public LinkReader {
  public:
    std::string_view Name() const override { return "yt-dlp"; }

    bool Claims(std::string_view link, const SiteHosts&) const override {
        return IsWebAddress(link);
    }

    ReadTime When() const override { return ReadTime::BeforeRun; }

    LinkReading Read(std::string_view link, const ReadContext& context) const override {
        YtDlpRunOptions options;
        options.stopFlag = context.fetch.Stop().Flag();
        LinkReading reading = ReadWithYtDlp(link, options);
        // Without yt-dlp the link simply has nothing more to offer; the
        // readers before it have said why.
        if (reading.failure.code == ReasonCode::ToolMissing)
            reading.failure = MakeReason(ReasonCode::NoMedia);
        return reading;
    }

    std::string Title(std::string_view, const ReadContext&) const override { return {}; }
};

} // namespace

const LinkReader& Vbox7OptionsReader() {
    static const Vbox7Options reader;
    return reader;
}

const LinkReader& WebPageReader() {
    static const WebPage reader;
    return reader;
}

const LinkReader& YtDlpReader() {
    static const YtDlp reader;
    return reader;
}

const LinkReader& OtherProtocolReader() {
    static const OtherProtocol reader;
    return reader;
}

} // namespace tarnix
