/*
 * Reads a Vbox7 clip's player options through the caller's PageFetcher and keeps only the choices
 * that can really be had. The clip id from the link names both the options address and the play
 * page that is sent as referer. ReadVbox7Options reads the answer, and then AnsweringManifest
 * fetches each stream choice's manifest once and keeps it on the choice.
 */
#include "core/extract/vbox7_player.hpp"

#include "core/formats/media_type.hpp"
#include "core/formats/vbox7_options.hpp"

namespace tarnix {

LinkReading FetchVbox7Options(std::string_view link, const PageFetcher& fetch,
                              const SiteHosts& hosts, std::string_view scheme) {
    const std::string clipId = Vbox7LinkClipId(link);
    // A link without a clip id fails before any request is made.
    if (clipId.empty())
        return FailedReading(MakeReason(ReasonCode::NotAVbox7Clip));
    RequestOptions request;
    request.referer = Vbox7PlayPage(clipId, hosts, scheme);
    request.headers = {"Accept: application/json", "X-Requested-With: XMLHttpRequest"};
    const WebAnswer answer = fetch.Answer(Vbox7OptionsAddress(clipId, hosts, scheme), request);
    // A request that never completed and one answered with an error status give different reasons;
    // both keep the status.
    if (!answer.completed)
        return FailedReading(FetchReason(ReasonCode::ServiceFailed, answer.failure, answer.status));
    if (!answer.Ok())
        return FailedReading(
            FetchReason(ReasonCode::ServiceRefused, FetchError::Refused, answer.status));
    LinkReading reading = ReadVbox7Options(answer.body, request.referer);
    // The service names a playlist for every clip, but not every clip has one:
    // a choice that cannot be had is not offered.
    auto& choices = reading.info.choices;
    // The fetched manifest is stored on the choice, so OfferVariantsOf can pass it on as
    // options.manifest without asking for it again.
    for (MediaChoice& choice : choices)
        if (choice.kind != MediaKind::File)
            choice.manifest = AnsweringManifest(choice, fetch);
    // File choices are kept without a check; stream choices whose manifest did not answer are
    // dropped.
    std::erase_if(choices, [](const MediaChoice& choice) {
        return choice.kind != MediaKind::File && !choice.manifest;
    });
    // A reading with no choices left and no failure of its own gets NotAvailable, so it never ends
    // both empty and silent.
    if (choices.empty() && reading.failure.Empty())
        reading.failure = MakeReason(ReasonCode::NotAvailable);
    return reading;
}

std::shared_ptr<const WebAnswer> AnsweringManifest(const MediaChoice& choice,
                                                   const PageFetcher& fetch) {
    if (choice.kind != MediaKind::Hls && choice.kind != MediaKind::Dash)
        return nullptr;
    RequestOptions request;
    request.referer = choice.referer;
    request.headers = choice.headers;
    request.cookies = choice.cookies;
    request.pageCookies = choice.pageCookies;
    // Not skipped as media: playlists are often served as audio/mpegurl.
    WebAnswer answer = fetch.Answer(choice.address, request);
    // A good status is not enough: the body must also look like the playlist or manifest the
    // choice's kind expects.
    if (!answer.Ok())
        return nullptr;
    const bool answers = choice.kind == MediaKind::Hls ? LooksLikeHlsPlaylist(answer.body)
                                                       : LooksLikeDashManifest(answer.body);
    if (!answers)
        return nullptr;
    // The answer is shared, so copies of the choice, such as the variants made from it, all point
    // to the same body.
    return std::make_shared<const WebAnswer>(std::move(answer));
}

} // namespace tarnix
