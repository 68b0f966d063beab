/*
 * Windows versions of the platform file calls. They use the C runtime's descriptor functions on
 * UTF-16 paths converted from UTF-8, and Win32 calls for renames, hard links and folders. Reads
 * and writes at an offset share one process-wide lock, because each is a seek followed by a
 * transfer on the descriptor's single position. Atomic writes go through a TempFile:
 * MakeTempBeside creates an exclusive sibling file, CommitTemp writes, flushes, closes and renames
 * it over the target, and failures delete it. The file-pipe calls only report failure here.
 */
#include "core/platform/files.hpp"

#include "core/platform/windows_text.hpp"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <mutex>
#include <random>

namespace tarnix {

namespace fs = std::filesystem;
using windows::Wide;

namespace {

// The C runtime keeps one file position per descriptor: a write at an offset
// is a seek and a write that nothing else may come between.
std::mutex gPositionLock;

std::string RandomSuffix() {
    // There are 62 letters and digits, but sizeof also counts the closing NUL, so the array is 63
    // bytes. Valid indexes therefore run from 0 to 61, which is sizeof - 2 below.
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator is seeded once and shared by all callers; the lock keeps two threads from
    // advancing it at the same moment.
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix)
        c = kLetters[pick(generator)];
    return suffix;
}

// Every rename replaces an existing target and returns only after the move is flushed
// (write-through); callers add flags such as MOVEFILE_COPY_ALLOWED through extra.
bool Replace(const std::string& from, const std::string& to, DWORD extra) {
    return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH | extra) != 0;
}

} // namespace

int OpenFileForWriting(const std::string& path, FileStart start) {
    int flags = _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT;
    // Empty truncates an existing file and New fails with EEXIST when the name exists. Any other
    // start opens the file as it is, creating it if it is missing.
    if (start == FileStart::Empty)
        flags |= _O_TRUNC;
    else if (start == FileStart::New)
        flags |= _O_EXCL;
    return ::_wopen(Wide(path).c_str(), flags, _S_IREAD | _S_IWRITE);
}

int OpenFileForReading(const std::string& path, bool* missing) {
    const int fd = ::_wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // missing is set only when the open failed because the path does not exist, so callers can
    // tell that apart from a permission or other error.
    if (missing)
        *missing = fd < 0 && errno == ENOENT;
    return fd;
}

std::ptrdiff_t ReadFromFile(int fd, char* buffer, std::size_t size) {
    // _read takes an unsigned count and returns an int. Capping at 1 GiB keeps both in range, so a
    // larger request becomes a short read that the caller repeats.
    const unsigned take = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    return ::_read(fd, buffer, take);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const unsigned take = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int n = ::_write(fd, bytes.data(), take);
        // A zero or negative count ends the loop with failure instead of spinning on a write that
        // makes no progress.
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::ptrdiff_t ReadFromFileAt(int fd, char* buffer, std::size_t size, std::int64_t offset) {
    // The lock is held across the seek and the read; a seek that lands anywhere other than offset,
    // for example with a negative offset, fails the call with -1.
    std::lock_guard guard(gPositionLock);
    if (::_lseeki64(fd, offset, SEEK_SET) != offset)
        return -1;
    return ReadFromFile(fd, buffer, size);
}

bool WriteAt(int fd, std::string_view bytes, std::int64_t offset) {
    std::lock_guard guard(gPositionLock);
    if (::_lseeki64(fd, offset, SEEK_SET) != offset)
        return false;
    return WriteAll(fd, bytes);
}

bool ReserveFileSize(int fd, std::int64_t size) {
    // Setting the end of file makes NTFS reserve the clusters.
    return ResizeFile(fd, size);
}

bool ResizeFile(int fd, std::int64_t size) {
    return ::_chsize_s(fd, size) == 0;
}

bool CloseFile(int fd) {
    return ::_close(fd) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return Replace(from, to, 0);
}

LinkOutcome LinkNewName(const std::string& from, const std::string& to) {
    // CreateHardLinkW takes the new name first: to becomes a second name for from's file, and from
    // stays as it is.
    if (::CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr))
        return LinkOutcome::Linked;
    switch (::GetLastError()) {
    // NameTaken means only that the new name is in use, so a caller can try another name.
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return LinkOutcome::NameTaken;
    // NoLinks covers paths that cannot be linked at all: different volumes, file systems without
    // links, or access refused.
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_INVALID_FUNCTION: // FAT and other file systems without links
    case ERROR_NOT_SUPPORTED:
    case ERROR_ACCESS_DENIED:
        return LinkOutcome::NoLinks;
    default:
        // Any other Win32 error reaches the caller only as errno EIO.
        errno = EIO;
        return LinkOutcome::Failed;
    }
}

// Windows' named pipes live in a name space of their own (\\.\pipe\), not
// among files: a program cannot open one by a file's path.
bool MakeFilePipe(const std::string&) {
    return false;
}

int OpenFilePipeForWriting(const std::string&, bool* noReaderYet) {
    if (noReaderYet)
        *noReaderYet = false;
    return -1;
}

void KeepBrokenPipesFromEndingThread() {}

std::string MakeUniqueFolder(const fs::path& parent, std::string_view prefix) {
    // Up to 100 names are tried. Only a name clash leads to another try; any other error returns
    // an empty string at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = parent / Utf8Path(std::string(prefix) + RandomSuffix());
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            // Hidden, as a name starting with a dot is elsewhere.
            ::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
            return Utf8Text(folder);
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

void RemoveEmptyFolder(const std::string& path) {
    // A folder that is not empty or does not exist is left alone without any report.
    if (!path.empty())
        ::RemoveDirectoryW(Wide(path).c_str());
}

TempFile MakeTempBeside(const fs::path& target) {
    TempFile temp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        // The temporary name is the target's full name plus a dot and six random characters, for
        // example notes.txt.aB3x9Q, in the target's own folder.
        candidate += Utf8Path("." + RandomSuffix());
        const int fd =
            ::_wopen(candidate.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            temp.fd = fd;
            temp.path = candidate;
            return temp;
        }
        // _O_EXCL makes an existing name fail with EEXIST, which leads to another try; any other
        // error gives up and returns temp as it was default-constructed.
        if (errno != EEXIST)
            break;
    }
    return temp;
}

void DiscardTemp(TempFile& temp) {
    if (temp.fd >= 0) {
        ::_close(temp.fd);
        ::_wunlink(temp.path.c_str());
    }
    // temp is reset to its default state whether or not it held a file.
    temp = {};
}

bool CommitTemp(TempFile& temp, const fs::path& target, std::string_view bytes) {
    if (temp.fd < 0)
        return false;
    // _commit flushes the file's data before the rename, so the rename below publishes bytes that
    // are already stored.
    if (!WriteAll(temp.fd, bytes) || ::_commit(temp.fd) != 0) {
        DiscardTemp(temp);
        return false;
    }
    const int rc = ::_close(temp.fd);
    // The descriptor is marked closed right away, so nothing later closes it again.
    temp.fd = -1;
    // On a failed close or rename, the temporary file is deleted and the target keeps its old
    // contents.
    if (rc != 0 || !Replace(Utf8Text(temp.path), Utf8Text(target), 0)) {
        ::_wunlink(temp.path.c_str());
        temp = {};
        return false;
    }
    temp = {};
    return true;
}

// target is replaced only after every byte has been written to the sibling file and flushed.
bool WriteFileAtomically(const fs::path& target, std::string_view bytes) {
    TempFile temp = MakeTempBeside(target);
    return CommitTemp(temp, target, bytes);
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    // Across volumes the system copies and then deletes the source; a failed
    // copy leaves the source where it was.
    return Replace(from, to, MOVEFILE_COPY_ALLOWED);
}

void RemoveQuietly(const std::string& path) {
    // Empty paths are ignored, and a failed delete is not reported.
    if (!path.empty())
        ::DeleteFileW(Wide(path).c_str());
}

} // namespace tarnix
