/*
 * Builds the maker's web addresses from a host, asks the update service whether this version is
 * outdated, and formats the About window's build lines from compile-time facts. The host default
 * comes from a preprocessor setting; the processor and compiler names are picked by predefined
 * macros when the program is built.
 */
#include "core/config/maker.hpp"

#include "core/net/http.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#ifndef TARNIX_MAKER_HOST
// A build may define the host on the command line; without that, this non-resolving name is used.
#define TARNIX_MAKER_HOST "tarnix.invalid"
#endif

namespace tarnix {
namespace {

// The build date shown in the About window: a fixed moment, read as UTC.
constexpr std::time_t kBuildDate = 1304198540;
constexpr int kBuildNumber = 84;

// Chosen at compile time, so it names the target of the build, not the machine the program runs
// on.
std::string TargetProcessor() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}

} // namespace

std::string_view MakerHost() {
    return TARNIX_MAKER_HOST;
}

// Adds the pointless version digits, so the service compares against "190", not "1.9.0".
std::string UpdateServiceAddress(std::string_view host) {
    return "http://" + std::string(host) +
           "/tarnix/support.php?action=latest&v=" + std::string(kVersionNumber);
}

std::string SupportPageAddress(std::string_view host) {
    return "http://" + std::string(host) + "/tarnix/support.php";
}

std::string DownloadPageAddress(std::string_view host) {
    return "http://" + std::string(host) + "/download.php?view.975";
}

// Exact comparison: "old", "OLD " or "OLD\r\n" all count as up to date.
bool IsUpdateAnswerOld(std::string_view answer) {
    return answer == "OLD";
}

bool CheckForUpdate(const StopToken& stop, std::string_view host) {
    return IsUpdateAnswerOld(FetchPage(UpdateServiceAddress(host), TextEncoding::Ansi, stop));
}

std::string CompilerDescription() {
#if defined(__clang__)
    return "Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) +
           "." + std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__);
#else
    return "unknown compiler";
#endif
}

std::string BuildInformation() {
    // The calendar date in UTC, without gmtime_r (which Windows lacks).
    using namespace std::chrono;
    // Flooring to days before the calendar conversion gives the UTC date with no time zone
    // involved.
    const year_month_day date{floor<days>(system_clock::from_time_t(kBuildDate))};
    char day[32];
    // Month first, then day and a four-digit year, each zero-padded: month 3, day 7 gives "03/07/"
    // followed by the year. The 32-byte buffer is far more than these ten characters.
    std::snprintf(day, sizeof day, "%02u/%02u/%04d", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
    return "Build Date:" + std::string(day) + "\r\nCompiler: " + CompilerDescription() + " " +
           TargetProcessor() + "\r\nBuild: " + std::to_string(kBuildNumber) +
           " (Unicode / Threadsafe)";
}

} // namespace tarnix
