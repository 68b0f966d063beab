#include "core/run/work_folder.hpp"

#include <unistd.h>

#include <cstdlib>

namespace tarnix {

std::optional<WorkFolder> WorkFolder::Make(const std::filesystem::path& parent) {
    const std::filesystem::path base = parent.empty() ? std::filesystem::path(".") : parent;
    std::string pattern = (base / ".tarnix-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    return WorkFolder(std::move(pattern));
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

WorkFolder::~WorkFolder() {
    Remove();
}

void WorkFolder::Remove() noexcept {
    if (!path_.empty())
        ::rmdir(path_.c_str());
    path_.clear();
}

std::string WorkFolder::File(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

} // namespace tarnix
