// Files as the core uses them. Paths are UTF-8 text everywhere in the core;
// each system's side turns them into what its file interface takes (UTF-16
// on Windows). Files written whole never leave half a file: the new content
// goes to a temporary file beside the target and is renamed over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnix {

// A path from UTF-8 text, and back; std::filesystem would take the narrow
// text in the system's code page on Windows.
inline std::filesystem::path Utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string Utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Whether a regular file stands at `path`; one that holds at least a byte.
inline bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(Utf8Path(path), error);
}
inline bool IsFileWithData(const std::string& path) {
    std::error_code error;
    return IsRegularFile(path) && std::filesystem::file_size(Utf8Path(path), error) > 0 && !error;
}

// Descriptors of open files (the C runtime's on Windows); -1 for none.
// How a file opened for writing begins: as it is (made when missing),
// emptied, or new (failing when the name is taken).
enum class FileStart { Keep, Empty, New };
// A file for reading and writing.
int OpenFileForWriting(const std::string& path, FileStart start);
// An existing file for reading; `missing` tells a file that is not there
// from one that cannot be read.
int OpenFileForReading(const std::string& path, bool* missing = nullptr);
// Up to `size` bytes; 0 at the end, -1 on failure.
std::ptrdiff_t ReadFromFile(int fd, char* buffer, std::size_t size);
// Up to `size` bytes from `offset`, leaving the file's position alone.
std::ptrdiff_t ReadFromFileAt(int fd, char* buffer, std::size_t size, std::int64_t offset);
// Writes every byte, retrying short writes; false on any failure.
bool WriteAll(int fd, std::string_view bytes);
// Writes every byte at `offset`, leaving the rest of the file as it is.
bool WriteAt(int fd, std::string_view bytes, std::int64_t offset);
// Makes the file `size` bytes long, reserving the disk space where the file
// system can; false when the disk cannot hold it.
bool ReserveFileSize(int fd, std::int64_t size);
// Cuts or extends the file to `size` bytes.
bool ResizeFile(int fd, std::int64_t size);
// Closes the file; false when its last writes failed.
bool CloseFile(int fd);

// Renames a file over another in the same folder or file system.
bool RenameReplacing(const std::string& from, const std::string& to);

// A second name for a file that never replaces one: a hard link.
enum class LinkOutcome {
    Linked,
    NameTaken, // a file has the new name already
    NoLinks,   // another file system, or one without hard links
    Failed,    // errno says why
};
LinkOutcome LinkNewName(const std::string& from, const std::string& to);

// A pipe that a program opens by its path as it opens a file (a FIFO). The
// system may have none such (Windows' named pipes are no files): false, and
// callers hand over whole files instead.
bool MakeFilePipe(const std::string& path);
// The pipe for writing once a reader has it open: -1 with `noReaderYet` set
// while none has, -1 alone on failure. Its writes fail (rather than end the
// program) when the reader goes away, on threads that called
// KeepBrokenPipesFromEndingThread.
int OpenFilePipeForWriting(const std::string& path, bool* noReaderYet);
void KeepBrokenPipesFromEndingThread();

// A new, empty folder named `prefix` and six random characters inside
// `parent`; empty when it cannot be made.
std::string MakeUniqueFolder(const std::filesystem::path& parent, std::string_view prefix);

// Removes a folder when it is empty; a folder that still holds files stays.
void RemoveEmptyFolder(const std::string& path);

struct TempFile {
    int fd = -1;
    std::filesystem::path path;
};

// A new, empty file in the target's folder, named after the target.
TempFile MakeTempBeside(const std::filesystem::path& target);

// Closes and removes a temporary file that is not wanted after all.
void DiscardTemp(TempFile& temp);

// Writes the bytes into the temporary file, makes them durable and renames
// the temporary file over the target. On any failure the temporary file is
// removed and the target is left as it was.
bool CommitTemp(TempFile& temp, const std::filesystem::path& target, std::string_view bytes);

// The whole file written at once through a temporary file beside it.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Moves a file, replacing the destination: a rename, or a copy and rename
// across file systems. A failed copy leaves the source where it was.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// Removes a file, ignoring a missing one.
void RemoveQuietly(const std::string& path);

} // namespace tarnix
