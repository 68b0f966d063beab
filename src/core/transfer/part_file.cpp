/*
 * Keeps the files that let a stopped transfer continue: the ".part" itself, written at offsets
 * through one descriptor, plus a one-line validator file and a record of pieces beside it.
 * KeptSize and KeptPieces each accept a kept ".part" only when the validator file's first line
 * equals the answer's validator. Open clears both side files, so KeepFor and KeepPieces must come
 * after it.
 */
#include "core/transfer/part_file.hpp"

#include "core/transfer/transfer.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tarnix {
namespace {

// A validator file that cannot be opened leaves the text empty; callers reject an empty validator
// first, so a missing file never matches.
std::string ValidatorKeptFor(const std::string& target) {
    std::string kept;
    std::getline(std::ifstream(Utf8Path(PartValidatorPath(target))), kept);
    return kept;
}

} // namespace

PartFile::~PartFile() {
    Close();
}

std::int64_t PartFile::KeptSize(const std::string& target, std::string_view validator,
                                std::int64_t size) {
    if (validator.empty() || size <= 0)
        return 0;
    std::error_code error;
    // Example: with a file of 1000 bytes and a matching validator, a 400-byte ".part" gives 400. A
    // ".part" of 0 or 1000 bytes, or one with a pieces record, gives 0.
    const auto bytes =
        static_cast<std::int64_t>(std::filesystem::file_size(Utf8Path(target + ".part"), error));
    // A ".part" with a record of pieces has gaps: its length says nothing.
    if (ValidatorKeptFor(target) != validator || error || bytes <= 0 || bytes >= size ||
        std::filesystem::exists(Utf8Path(PartPiecesPath(target)), error))
        return 0;
    return bytes;
}

std::optional<std::vector<ByteRange>>
PartFile::KeptPieces(const std::string& target, std::string_view validator, std::int64_t size) {
    if (validator.empty() || size <= 0 || ValidatorKeptFor(target) != validator)
        return std::nullopt;
    std::error_code error;
    const auto bytes =
        static_cast<std::int64_t>(std::filesystem::file_size(Utf8Path(target + ".part"), error));
    // A file filled by several connections was reserved at its whole size, so any other length
    // rejects it.
    if (error || bytes != size)
        return std::nullopt;
    std::ifstream in(Utf8Path(PartPiecesPath(target)), std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ParsePieceRecord(text, size);
}

bool PartFile::KeepPieces(const std::string& target, std::int64_t size,
                          const std::vector<ByteRange>& written) {
    return WriteFileAtomically(Utf8Path(PartPiecesPath(target)), FormatPieceRecord(size, written));
}

void PartFile::ForgetPieces(const std::string& target) {
    RemoveQuietly(PartPiecesPath(target));
}

bool PartFile::Open(const std::string& target, FileStart start) {
    path_ = target + ".part";
    fd_ = OpenFileForWriting(path_, start);
    if (fd_ < 0)
        return false;
    // This runs only once the file is open. From then on its bytes may change, so an earlier
    // validator or record no longer describes them.
    ForgetFor(target);
    return true;
}

bool PartFile::Write(std::string_view bytes, std::int64_t offset) {
    return WriteAt(fd_, bytes, offset);
}

bool PartFile::Resize(std::int64_t size) {
    return ResizeFile(fd_, size);
}

bool PartFile::Reserve(std::int64_t size) {
    return ReserveFileSize(fd_, size);
}

bool PartFile::Close() {
    if (fd_ < 0)
        return true;
    const bool closed = CloseFile(fd_);
    // The descriptor is reset even when CloseFile failed, so that a later Close or the destructor
    // does not close it again.
    fd_ = -1;
    return closed;
}

bool PartFile::KeptFor(const std::string& target) {
    std::error_code error;
    return std::filesystem::exists(Utf8Path(target + ".part"), error) &&
           std::filesystem::exists(Utf8Path(PartValidatorPath(target)), error);
}

void PartFile::ForgetFor(const std::string& target) {
    // The validator goes first: without it nothing of the ".part" is taken.
    RemoveQuietly(PartValidatorPath(target));
    ForgetPieces(target);
}

void PartFile::KeepFor(const std::string& target, const std::string& validator) const {
    // std::getline in ValidatorKeptFor stops at this newline, so the validator reads back without
    // it.
    std::ofstream(Utf8Path(PartValidatorPath(target))) << validator << '\n';
}

void PartFile::Remove() const {
    RemoveQuietly(path_);
}

std::string PartValidatorPath(const std::string& target) {
    return target + ".part.validator";
}

} // namespace tarnix
