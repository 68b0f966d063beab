#include "core/stream/manifest.hpp"

#include "core/formats/media_type.hpp"
#include "core/media/manifest_limits.hpp"
#include "core/net/url.hpp"
#include "core/stream/stream_subtitles.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <cctype>

namespace tarnix {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

bool IsAudioCodec(std::string_view codec) {
    codec = codec.substr(0, codec.find('.'));
    for (std::string_view audio : {"mp4a", "ac-3", "ec-3", "ac-4", "opus", "mp3", "flac", "vorbis",
                                   "alac", "dtsc", "dtse", "dtsh", "dtsl"})
        if (codec == audio)
            return true;
    return false;
}

// CODECS that name audio codecs only ("mp4a.40.2"); false when empty.
bool CodecsAreAudioOnly(std::string_view codecs) {
    bool any = false;
    std::size_t position = 0;
    while (position <= codecs.size()) {
        const auto comma = codecs.find(',', position);
        std::string_view codec = codecs.substr(
            position, comma == std::string_view::npos ? std::string_view::npos : comma - position);
        const auto first = codec.find_first_not_of(kBlanks);
        if (first != std::string_view::npos) {
            codec = codec.substr(first, codec.find_last_not_of(kBlanks) - first + 1);
            if (!IsAudioCodec(codec))
                return false;
            any = true;
        }
        if (comma == std::string_view::npos)
            break;
        position = comma + 1;
    }
    return any;
}

std::string BandwidthLabel(std::int64_t bandwidth) {
    return std::to_string((bandwidth + 500) / 1000) + " kbit/s";
}

// The name of the first audio codec of CODECS ("mp4a.40.2" is "AAC").
std::string AudioCodecName(std::string_view codecs) {
    std::size_t position = 0;
    while (position < codecs.size()) {
        const auto comma = codecs.find(',', position);
        std::string codec = AsciiLower(TrimSpaces(
            codecs.substr(position, comma == std::string_view::npos ? std::string_view::npos
                                                                    : comma - position)));
        position = comma == std::string_view::npos ? codecs.size() : comma + 1;
        if (codec == "mp4a.40.34" || codec == "mp4a.6b" || codec == "mp3")
            return "MP3";
        if (codec.starts_with("mp4a"))
            return "AAC";
        if (codec == "ac-3")
            return "AC-3";
        if (codec == "ec-3")
            return "E-AC-3";
        if (codec == "opus")
            return "Opus";
        if (codec == "flac")
            return "FLAC";
        if (codec == "vorbis")
            return "Vorbis";
    }
    return {};
}

std::string AudioLabel(const StreamChoice& choice) {
    std::string label = "Audio";
    if (choice.bandwidth > 0)
        label += " " + std::to_string((choice.bandwidth + 500) / 1000) + "k";
    if (!choice.name.empty())
        label += " " + choice.name;
    if (const std::string codec = AudioCodecName(choice.codecs); !codec.empty())
        label += " " + codec;
    return label;
}

std::string ChoiceLabel(const StreamChoice& choice) {
    if (choice.audioOnly)
        return AudioLabel(choice);
    if (choice.height > 0)
        return std::to_string(choice.height) + "p";
    if (choice.bandwidth > 0)
        return BandwidthLabel(choice.bandwidth);
    return choice.audioOnly ? "audio" : "stream";
}

// Best first, audio alone after the pictures; equal labels are told apart
// by their bandwidth.
void FinishChoices(std::vector<StreamChoice>& choices) {
    std::stable_sort(choices.begin(), choices.end(),
                     [](const StreamChoice& a, const StreamChoice& b) {
                         if (a.audioOnly != b.audioOnly)
                             return !a.audioOnly;
                         if (a.height != b.height)
                             return a.height > b.height;
                         return a.bandwidth > b.bandwidth;
                     });
    std::vector<std::string> labels;
    for (const StreamChoice& choice : choices)
        labels.push_back(ChoiceLabel(choice));
    for (std::size_t i = 0; i < choices.size(); ++i) {
        choices[i].label = labels[i];
        const bool shared = std::count(labels.begin(), labels.end(), labels[i]) > 1;
        if (shared && choices[i].height > 0 && choices[i].bandwidth > 0)
            choices[i].label += " (" + BandwidthLabel(choices[i].bandwidth) + ")";
    }
}

// The audio renditions with playlists of their own, each an audio choice
// (once per playlist; one that is also a variant is that variant's).
void AddAudioRenditions(StreamManifest& manifest) {
    const auto& variants = manifest.master.variants;
    const auto& audio = manifest.master.audio;
    std::vector<std::string> seen;
    for (const HlsVariant& variant : variants)
        seen.push_back(variant.address);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const HlsAudioRendition& rendition = audio[i];
        if (rendition.address.empty() ||
            std::find(seen.begin(), seen.end(), rendition.address) != seen.end())
            continue;
        seen.push_back(rendition.address);
        StreamChoice choice;
        choice.audioOnly = true;
        choice.rendition = static_cast<std::ptrdiff_t>(i);
        // The language tells more than a packager's name ("audio_2").
        choice.name = !rendition.language.empty() ? rendition.language : rendition.name;
        for (const HlsVariant& variant : variants)
            if (variant.audioGroup == rendition.groupId && !variant.codecs.empty()) {
                choice.codecs = variant.codecs;
                break;
            }
        manifest.choices.push_back(choice);
    }
}

void ChooseFromMaster(StreamManifest& manifest) {
    const auto& variants = manifest.master.variants;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        // An audio-only variant is offered as audio, after the pictures.
        const bool audioOnly = variants[i].height == 0 && CodecsAreAudioOnly(variants[i].codecs);
        StreamChoice choice;
        choice.height = audioOnly ? 0 : variants[i].height;
        choice.bandwidth = variants[i].bandwidth;
        choice.audioOnly = audioOnly;
        choice.source = i;
        if (audioOnly)
            choice.codecs = variants[i].codecs;
        manifest.choices.push_back(choice);
    }
    AddAudioRenditions(manifest);
}

void ChooseFromDash(StreamManifest& manifest) {
    const auto& representations = manifest.dash.representations;
    auto usable = [](const DashRepresentation& representation) {
        return representation.failure == StreamFailure::None;
    };
    const bool hasVideo =
        std::any_of(representations.begin(), representations.end(),
                    [&](const DashRepresentation& representation) {
                        return usable(representation) && representation.kind == TrackKind::Video;
                    });
    const TrackKind wanted = hasVideo ? TrackKind::Video : TrackKind::Audio;
    bool sawProtected = false;
    for (std::size_t i = 0; i < representations.size(); ++i) {
        const DashRepresentation& representation = representations[i];
        if (!usable(representation) || representation.kind != wanted)
            continue;
        if (representation.isProtected) {
            sawProtected = true;
            continue;
        }
        StreamChoice choice;
        choice.height = wanted == TrackKind::Video ? representation.height : 0;
        choice.bandwidth = representation.bandwidth;
        choice.audioOnly = wanted == TrackKind::Audio;
        choice.source = i;
        if (choice.audioOnly)
            choice.codecs = representation.codecs;
        manifest.choices.push_back(choice);
    }
    // Beside the pictures, each audio representation is an audio choice.
    if (hasVideo && !manifest.choices.empty())
        for (std::size_t i = 0; i < representations.size(); ++i) {
            const DashRepresentation& representation = representations[i];
            if (!usable(representation) || representation.kind != TrackKind::Audio ||
                representation.isProtected)
                continue;
            StreamChoice choice;
            choice.bandwidth = representation.bandwidth;
            choice.audioOnly = true;
            choice.source = i;
            choice.codecs = representation.codecs;
            manifest.choices.push_back(choice);
        }
    if (manifest.choices.empty()) {
        manifest.failure =
            sawProtected ? StreamFailure::Encrypted : StreamFailure::NoPlayableVariant;
        // Broken representations only: say what broke them.
        for (const DashRepresentation& representation : representations)
            if (!sawProtected && representation.failure != StreamFailure::None) {
                manifest.failure = representation.failure;
                manifest.unreadable = representation.unreadable;
                break;
            }
    }
}

// Whether the answer is usable; TooLarge or FetchFailed otherwise.
StreamFailure CheckAnswer(const WebAnswer& answer) {
    if (answer.failure == FetchError::TooLarge || answer.body.size() > kManifestMaxBytes)
        return StreamFailure::TooLarge;
    if (!answer.Ok() || answer.body.empty())
        return StreamFailure::FetchFailed;
    return StreamFailure::None;
}

std::string FinalAddress(const WebAnswer& answer, std::string_view requested) {
    return answer.finalAddress.empty() ? std::string(requested) : answer.finalAddress;
}

// What the segments are: fMP4 with a map, else by the first one's name;
// without a map HLS segments are MPEG-TS unless they are raw audio.
std::string HlsContainer(const MediaPlaylist& playlist) {
    if (playlist.init)
        return "mp4";
    if (playlist.segments.empty())
        return "";
    const std::string name = LastPathSegment(playlist.segments.front().address);
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : AsciiLower(name.substr(dot + 1));
    if (extension == "aac")
        return "aac";
    if (extension == "mp4" || extension == "m4s" || extension == "m4a" || extension == "m4v")
        return "mp4";
    return "ts";
}

StreamFailure CheckMediaPlaylist(const MediaPlaylist& playlist) {
    if (playlist.failure != StreamFailure::None)
        return playlist.failure;
    if (!playlist.ended)
        return StreamFailure::Live;
    if (playlist.segments.empty())
        return StreamFailure::NoPlayableVariant;
    return StreamFailure::None;
}

StreamTrack TrackOf(const MediaPlaylist& playlist, TrackKind kind) {
    StreamTrack track;
    track.kind = kind;
    track.init = playlist.init;
    track.fragments = playlist.segments;
    track.container = HlsContainer(playlist);
    return track;
}

// Fetches and reads the media playlist at `address`.
StreamFailure FetchMediaPlaylist(const std::string& address, const StreamFetch& fetch,
                                 MediaPlaylist& playlist) {
    const WebAnswer answer = fetch(address);
    if (const StreamFailure failure = CheckAnswer(answer); failure != StreamFailure::None)
        return failure;
    if (!LooksLikeHlsPlaylist(answer.body) || IsMasterPlaylist(answer.body))
        return StreamFailure::NotAManifest;
    playlist = ReadMediaPlaylist(answer.body, FinalAddress(answer, address));
    return CheckMediaPlaylist(playlist);
}

double FragmentSeconds(const StreamTrack& track) {
    double seconds = 0;
    for (const Fragment& fragment : track.fragments)
        seconds += fragment.seconds;
    return seconds;
}

StreamPlanResult HlsPlan(const StreamManifest& manifest, const StreamChoice& choice,
                         const StreamFetch& fetch) {
    StreamPlanResult result;
    if (manifest.media) {
        result.plan.tracks.push_back(TrackOf(*manifest.media, TrackKind::Muxed));
        result.plan.seconds = FragmentSeconds(result.plan.tracks.front());
        return result;
    }
    if (choice.rendition >= 0) {
        // An audio rendition alone.
        const auto index = static_cast<std::size_t>(choice.rendition);
        if (index >= manifest.master.audio.size()) {
            result.failure = StreamFailure::NoPlayableVariant;
            return result;
        }
        MediaPlaylist playlist;
        if ((result.failure = FetchMediaPlaylist(manifest.master.audio[index].address, fetch,
                                                 playlist)) != StreamFailure::None) {
            result.unreadable = playlist.unreadable;
            return result;
        }
        result.plan.tracks.push_back(TrackOf(playlist, TrackKind::Audio));
        result.plan.seconds = FragmentSeconds(result.plan.tracks.front());
        return result;
    }
    if (choice.source >= manifest.master.variants.size()) {
        result.failure = StreamFailure::NoPlayableVariant;
        return result;
    }
    const HlsVariant& variant = manifest.master.variants[choice.source];

    // The audio group's rendition with a playlist of its own, if any.
    const HlsAudioRendition* audio = nullptr;
    if (!choice.audioOnly && !variant.audioGroup.empty()) {
        for (const HlsAudioRendition& rendition : manifest.master.audio) {
            if (rendition.groupId != variant.audioGroup)
                continue;
            if (audio == nullptr || (rendition.isDefault && !audio->isDefault))
                audio = &rendition;
        }
        // A rendition without a URI, or the variant's own playlist, means the
        // audio is inside the variant's segments.
        if (audio != nullptr && (audio->address.empty() || audio->address == variant.address))
            audio = nullptr;
    }

    MediaPlaylist main;
    if ((result.failure = FetchMediaPlaylist(variant.address, fetch, main)) !=
        StreamFailure::None) {
        result.unreadable = main.unreadable;
        return result;
    }
    const TrackKind kind = choice.audioOnly   ? TrackKind::Audio
                           : audio != nullptr ? TrackKind::Video
                                              : TrackKind::Muxed;
    StreamTrack track = TrackOf(main, kind);
    track.bandwidth = variant.bandwidth;
    track.height = choice.audioOnly ? 0 : variant.height;
    result.plan.seconds = FragmentSeconds(track);
    result.plan.tracks.push_back(std::move(track));

    if (audio != nullptr) {
        MediaPlaylist audioPlaylist;
        if ((result.failure = FetchMediaPlaylist(audio->address, fetch, audioPlaylist)) !=
            StreamFailure::None) {
            result.unreadable = audioPlaylist.unreadable;
            result.plan = {};
            return result;
        }
        result.plan.tracks.push_back(TrackOf(audioPlaylist, TrackKind::Audio));
    }
    return result;
}

StreamPlanResult DashPlan(const StreamManifest& manifest, const StreamChoice& choice) {
    StreamPlanResult result;
    const auto& representations = manifest.dash.representations;
    if (choice.source >= representations.size()) {
        result.failure = StreamFailure::NoPlayableVariant;
        return result;
    }
    const DashRepresentation& chosen = representations[choice.source];
    if (chosen.isProtected) {
        result.failure = StreamFailure::Encrypted;
        return result;
    }
    StreamTrack track;
    if ((result.failure = ExpandRepresentation(chosen, manifest.dash.seconds, track)) !=
        StreamFailure::None)
        return result;

    if (chosen.kind == TrackKind::Video) {
        // The audio with the highest bandwidth that can be had.
        std::vector<const DashRepresentation*> audio;
        for (const DashRepresentation& representation : representations)
            if (representation.kind == TrackKind::Audio)
                audio.push_back(&representation);
        std::stable_sort(audio.begin(), audio.end(),
                         [](const auto* a, const auto* b) { return a->bandwidth > b->bandwidth; });
        StreamFailure audioFailure = StreamFailure::None;
        std::optional<StreamTrack> audioTrack;
        for (const DashRepresentation* representation : audio) {
            if (representation->isProtected) {
                audioFailure = StreamFailure::Encrypted;
                continue;
            }
            StreamTrack candidate;
            const StreamFailure failure =
                ExpandRepresentation(*representation, manifest.dash.seconds, candidate);
            if (failure == StreamFailure::None) {
                audioTrack = std::move(candidate);
                break;
            }
            if (audioFailure == StreamFailure::None)
                audioFailure = failure;
        }
        if (!audioTrack && audioFailure != StreamFailure::None) {
            result.failure = audioFailure;
            return result;
        }
        // Without any audio set, the video may carry its own sound.
        track.kind = audioTrack ? TrackKind::Video : TrackKind::Muxed;
        result.plan.tracks.push_back(std::move(track));
        if (audioTrack)
            result.plan.tracks.push_back(std::move(*audioTrack));
    } else {
        result.plan.tracks.push_back(std::move(track));
    }
    result.plan.seconds = manifest.dash.seconds > 0 ? manifest.dash.seconds
                                                    : FragmentSeconds(result.plan.tracks.front());
    return result;
}

} // namespace

StreamFetch WebStreamFetch(const StopToken& stop, HttpLimits limits, RequestOptions options) {
    limits.maxBodyBytes = std::min(limits.maxBodyBytes, kManifestMaxBytes);
    if (options.userAgent.empty())
        options.userAgent = std::string(kBrowserUserAgent);
    return [&stop, limits, options = std::move(options)](const std::string& address) {
        return FetchAnswer(address, stop, limits, options);
    };
}

StreamManifest ReadStreamManifest(const WebAnswer& answer, std::string_view address) {
    StreamManifest manifest;
    manifest.address = FinalAddress(answer, address);
    if ((manifest.failure = CheckAnswer(answer)) != StreamFailure::None)
        return manifest;
    const std::string& body = answer.body;

    if (LooksLikeHlsPlaylist(body) ||
        (IsHlsManifest(answer.contentType, body) && !IsDashManifest(answer.contentType, body))) {
        manifest.kind = ManifestKind::Hls;
        if (IsMasterPlaylist(body)) {
            manifest.master = ReadMasterPlaylist(body, manifest.address);
            if ((manifest.failure = manifest.master.failure) != StreamFailure::None)
                return manifest;
            ChooseFromMaster(manifest);
            manifest.subtitles = HlsSubtitleSources(body, manifest.address);
        } else {
            MediaPlaylist playlist = ReadMediaPlaylist(body, manifest.address);
            if ((manifest.failure = CheckMediaPlaylist(playlist)) != StreamFailure::None) {
                manifest.unreadable = playlist.unreadable;
                return manifest;
            }
            StreamChoice only;
            only.source = 0;
            manifest.choices.push_back(only);
            manifest.media = std::move(playlist);
        }
    } else if (IsDashManifest(answer.contentType, body)) {
        manifest.kind = ManifestKind::Dash;
        manifest.dash = ReadMpd(body, manifest.address);
        if ((manifest.failure = manifest.dash.failure) != StreamFailure::None)
            return manifest;
        ChooseFromDash(manifest);
        manifest.subtitles = DashSubtitleSources(body, manifest.address);
        if (manifest.unreadable.empty())
            manifest.unreadable = manifest.dash.unreadable;
    } else {
        manifest.failure = StreamFailure::NotAManifest;
        return manifest;
    }
    if (manifest.failure == StreamFailure::None && manifest.choices.empty())
        manifest.failure = StreamFailure::NoPlayableVariant;
    if (manifest.failure != StreamFailure::None)
        manifest.choices.clear();
    FinishChoices(manifest.choices);
    return manifest;
}

StreamManifest OpenStreamManifest(const std::string& address, const StreamFetch& fetch) {
    return ReadStreamManifest(fetch(address), address);
}

StreamPlanResult BuildStreamPlan(const StreamManifest& manifest, const StreamChoice& choice,
                                 const StreamFetch& fetch) {
    if (manifest.failure != StreamFailure::None)
        return {manifest.failure, manifest.unreadable, {}};
    StreamPlanResult result = manifest.kind == ManifestKind::Hls ? HlsPlan(manifest, choice, fetch)
                                                                 : DashPlan(manifest, choice);
    if (result.failure != StreamFailure::None)
        result.plan = {};
    return result;
}

} // namespace tarnix
