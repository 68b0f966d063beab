#include "core/transfer/part_file.hpp"

#include "core/transfer/transfer.hpp"

#include <filesystem>
#include <fstream>

namespace tarnix {

PartFile::~PartFile() {
    Close();
}

std::int64_t PartFile::KeptSize(const std::string& target, std::string_view validator,
                                std::int64_t size) {
    if (validator.empty() || size <= 0)
        return 0;
    std::string kept;
    std::getline(std::ifstream(Utf8Path(PartValidatorPath(target))), kept);
    std::error_code error;
    const auto bytes =
        static_cast<std::int64_t>(std::filesystem::file_size(Utf8Path(target + ".part"), error));
    if (kept != validator || error || bytes <= 0 || bytes >= size)
        return 0;
    return bytes;
}

bool PartFile::Open(const std::string& target, FileStart start) {
    path_ = target + ".part";
    fd_ = OpenFileForWriting(path_, start);
    if (fd_ < 0)
        return false;
    RemoveQuietly(PartValidatorPath(target));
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
    fd_ = -1;
    return closed;
}

bool PartFile::KeptFor(const std::string& target) {
    std::error_code error;
    return std::filesystem::exists(Utf8Path(target + ".part"), error) &&
           std::filesystem::exists(Utf8Path(PartValidatorPath(target)), error);
}

void PartFile::ForgetFor(const std::string& target) {
    RemoveQuietly(PartValidatorPath(target));
}

void PartFile::KeepFor(const std::string& target, const std::string& validator) const {
    std::ofstream(Utf8Path(PartValidatorPath(target))) << validator << '\n';
}

void PartFile::Remove() const {
    RemoveQuietly(path_);
}

std::string PartValidatorPath(const std::string& target) {
    return target + ".part.validator";
}

} // namespace tarnix
