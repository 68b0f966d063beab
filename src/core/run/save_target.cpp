#include "core/run/save_target.hpp"

#include "core/platform/files.hpp"
#include "core/transfer/part_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarnix {
namespace {

// Enough numbered names for any folder; past them something else is wrong.
constexpr int kMostNumbers = 9999;

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(Utf8Path(path), error));
}

std::string SubtitleCompanion(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot <= nameStart)
        return std::string(path) + ".srt";
    return std::string(path.substr(0, dot)) + ".srt";
}

// Copies `from` into `to`, which must not exist yet; a failed copy leaves no
// file under `to`.
bool CopyIntoNewFile(const std::string& from, const std::string& to) {
    const int in = OpenFileForReading(from);
    if (in < 0)
        return false;
    const int out = OpenFileForWriting(to, FileStart::New);
    if (out < 0) {
        const int error = errno;
        CloseFile(in);
        errno = error;
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const std::ptrdiff_t n = ReadFromFile(in, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    const int error = errno;
    CloseFile(in);
    if (!CloseFile(out))
        ok = false;
    if (!ok) {
        RemoveQuietly(to);
        errno = error == 0 ? EIO : error;
    }
    return ok;
}

} // namespace

std::string NumberedPath(std::string_view path, int number) {
    if (number <= 1)
        return std::string(path);
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A leading dot (".hidden") starts the name; it is no extension.
    if (dot == std::string_view::npos || dot <= nameStart)
        dot = path.size();
    return std::string(path.substr(0, dot)) + " (" + std::to_string(number) + ")" +
           std::string(path.substr(dot));
}

bool NameTaken(const std::string& path, bool withSubtitles) {
    return Exists(path) || Exists(path + ".part") ||
           (withSubtitles && Exists(SubtitleCompanion(path)));
}

std::string FirstFreeName(const std::string& wanted, bool withSubtitles) {
    for (int number = 1; number <= kMostNumbers; ++number) {
        std::string candidate = NumberedPath(wanted, number);
        if (!NameTaken(candidate, withSubtitles))
            return candidate;
    }
    return wanted;
}

std::string FirstFreeOrKeptName(const std::string& wanted, bool withSubtitles) {
    for (int number = 1; number <= kMostNumbers; ++number) {
        std::string candidate = NumberedPath(wanted, number);
        if (!NameTaken(candidate, withSubtitles))
            return candidate;
        const bool kept = !Exists(candidate) && PartFile::KeptFor(candidate) &&
                          !(withSubtitles && Exists(SubtitleCompanion(candidate)));
        if (kept)
            return candidate;
    }
    return wanted;
}

std::string PlaceWithoutReplacing(const std::string& from, const std::string& wanted,
                                  bool withSubtitles) {
    for (int number = 1; number <= kMostNumbers; ++number) {
        const std::string candidate = NumberedPath(wanted, number);
        // A name whose subtitles or part file stand there belongs to another clip.
        // (A file's own ".part" is what is being placed.)
        if ((candidate + ".part" != from && Exists(candidate + ".part")) ||
            (withSubtitles && Exists(SubtitleCompanion(candidate))))
            continue;
        const LinkOutcome linked = LinkNewName(from, candidate);
        bool placed = linked == LinkOutcome::Linked;
        if (linked == LinkOutcome::NameTaken)
            continue;
        if (linked == LinkOutcome::NoLinks) {
            // Another file system, or one without hard links: a copy into a
            // name created exclusively.
            placed = CopyIntoNewFile(from, candidate);
            if (!placed && errno == EEXIST)
                continue;
        }
        if (!placed)
            return {};
        RemoveQuietly(from);
        return candidate;
    }
    errno = EEXIST;
    return {};
}

std::string InFolder(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    // A folder that ends in the system's separator takes the name as it is.
    if (!Utf8Path(folder).has_filename())
        return std::string(folder) + std::string(name);
    return std::string(folder) + "/" + std::string(name);
}

bool PrepareSaveFolder(const std::string& folder, std::string* why) {
    const std::filesystem::path path = Utf8Path(folder.empty() ? std::string(".") : folder);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    std::error_code ignored;
    if (!std::filesystem::is_directory(path, ignored)) {
        // A file where the folder should be says what it is.
        if (why)
            *why = std::filesystem::exists(path, ignored) || !error ? std::strerror(ENOTDIR)
                                                                    : error.message();
        return false;
    }
    // Permissions alone do not tell (root ignores them; a read-only mount
    // does not): a file is made there and removed again.
    TempFile probe = MakeTempBeside(path / ".tarnix-probe");
    if (probe.fd < 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    DiscardTemp(probe);
    return true;
}

} // namespace tarnix
