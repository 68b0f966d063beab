#include "core/platform/files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace tarnix {

namespace fs = std::filesystem;

namespace {

// The process's file creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;
}

} // namespace

int OpenFileForWriting(const std::string& path, FileStart start) {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (start == FileStart::Empty)
        flags |= O_TRUNC;
    else if (start == FileStart::New)
        flags |= O_EXCL;
    return ::open(path.c_str(), flags, 0666);
}

int OpenFileForReading(const std::string& path, bool* missing) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (missing)
        *missing = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
    return fd;
}

std::ptrdiff_t ReadFromFile(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

std::ptrdiff_t ReadFromFileAt(int fd, char* buffer, std::size_t size, std::int64_t offset) {
    ssize_t n;
    do {
        n = ::pread(fd, buffer, size, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool WriteAt(int fd, std::string_view bytes, std::int64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

bool ReserveFileSize(int fd, std::int64_t size) {
    // fallocate, not posix_fallocate: where the file system cannot reserve
    // space, the file is only sized (posix_fallocate would write every block).
    if (::fallocate(fd, 0, 0, size) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return ::ftruncate(fd, size) == 0;
}

bool ResizeFile(int fd, std::int64_t size) {
    return ::ftruncate(fd, size) == 0;
}

bool CloseFile(int fd) {
    return ::close(fd) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

LinkOutcome LinkNewName(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0)
        return LinkOutcome::Linked;
    if (errno == EEXIST)
        return LinkOutcome::NameTaken;
    if (errno == EXDEV || errno == EPERM || errno == ENOTSUP)
        return LinkOutcome::NoLinks;
    return LinkOutcome::Failed;
}

bool MakeFilePipe(const std::string& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0600) == 0;
}

int OpenFilePipeForWriting(const std::string& path, bool* noReaderYet) {
    // Without O_NONBLOCK the open would wait for a reader that may never come.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (noReaderYet)
        *noReaderYet = fd < 0 && (errno == ENXIO || errno == EINTR);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void KeepBrokenPipesFromEndingThread() {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
}

std::string MakeUniqueFolder(const fs::path& parent, std::string_view prefix) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

void RemoveEmptyFolder(const std::string& path) {
    if (!path.empty())
        ::rmdir(path.c_str());
}

// A new, empty file in the target's folder, named after the target.
TempFile MakeTempBeside(const fs::path& target) {
    std::string pattern = target.string() + ".XXXXXX";
    TempFile temp;
    temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (temp.fd >= 0)
        temp.path = pattern;
    return temp;
}

void DiscardTemp(TempFile& temp) {
    if (temp.fd >= 0) {
        ::close(temp.fd);
        ::unlink(temp.path.c_str());
    }
    temp = {};
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the bytes into the temporary file, makes them durable and renames
// the temporary file over the target. On any failure the temporary file is
// removed and the target is left as it was.
bool CommitTemp(TempFile& temp, const fs::path& target, std::string_view bytes) {
    if (temp.fd < 0)
        return false;
    // The new file keeps the old one's permissions and owner; a new file gets
    // the permissions that creating it directly would have given.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(temp.fd, old.st_mode & 07777);
        if (::fchown(temp.fd, old.st_uid, old.st_gid) != 0) {
            // Only root may give the file away; the new file then belongs to
            // whoever writes it, which is what a fresh file would do too.
        }
    } else {
        ::fchmod(temp.fd, 0666 & ~CurrentUmask());
    }
    if (!WriteAll(temp.fd, bytes) || ::fsync(temp.fd) != 0) {
        DiscardTemp(temp);
        return false;
    }
    const int rc = ::close(temp.fd);
    temp.fd = -1;
    if (rc != 0 || ::rename(temp.path.c_str(), target.c_str()) != 0) {
        ::unlink(temp.path.c_str());
        temp = {};
        return false;
    }
    temp = {};
    // The rename itself is made durable through the folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool WriteFileAtomically(const fs::path& target, std::string_view bytes) {
    TempFile temp = MakeTempBeside(target);
    return CommitTemp(temp, target, bytes);
}

namespace {

// Copies every byte of `from` into the new file `to`, checking every read and
// write, then the copy's size against the source's, and makes it durable. On
// any failure the partial copy is removed.
bool CopyChecked(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat source {};
    if (::fstat(in, &source) != 0) {
        ::close(in);
        return false;
    }
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, source.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    off_t copied = 0;
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        copied += n;
    }
    struct stat written {};
    ok = ok && copied == source.st_size && ::fsync(out) == 0 && ::fstat(out, &written) == 0 &&
         written.st_size == source.st_size;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

} // namespace

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system: copy beside the destination, then swap it in. The
    // source goes only once the copy is whole and in place.
    const std::string part = to + ".part";
    if (!CopyChecked(from, part))
        return false;
    if (::rename(part.c_str(), to.c_str()) != 0) {
        RemoveQuietly(part);
        return false;
    }
    RemoveQuietly(from);
    return true;
}

void RemoveQuietly(const std::string& path) {
    if (!path.empty())
        ::unlink(path.c_str());
}

} // namespace tarnix
