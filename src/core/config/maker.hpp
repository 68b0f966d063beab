// The maker's web services and the facts of this build: the update check,
// the support and download pages, and the About window's build lines.
#pragma once

#include "core/net/stop_token.hpp"

#include <string>
#include <string_view>

namespace tarnix {

inline constexpr std::string_view kProgramVersion = "1.9.0";
// The version as the update service reads it: the digits without points.
inline constexpr std::string_view kVersionNumber = "190";

// The maker's host, a build setting (TARNIX_MAKER_HOST). Its default,
// "tarnix.invalid", never resolves, so no build talks to a host nobody here
// controls.
std::string_view MakerHost();

std::string UpdateServiceAddress(std::string_view host = MakerHost());
std::string SupportPageAddress(std::string_view host = MakerHost());
std::string DownloadPageAddress(std::string_view host = MakerHost());

// True only when the service answers exactly "OLD": a newer version exists.
bool IsUpdateAnswerOld(std::string_view answer);

// Asks the update service once; false on any other answer, no answer or
// Stop.
bool CheckForUpdate(const StopToken& stop, std::string_view host = MakerHost());

// The About window's three build lines, joined by CR LF: the fixed build
// date (always in UTC), the compiler of this build and its target, the
// build number.
std::string BuildInformation();

// "Name version" of the compiler that built the program.
std::string CompilerDescription();

} // namespace tarnix
