/*
 * Creates a run's uniquely named work folder and owns its path. Moves hand the path on and leave
 * the source empty, so only one object ever tries to remove the folder, through RemoveEmptyFolder,
 * when it is destroyed or replaced by a move assignment.
 */
#include "core/run/work_folder.hpp"

#include "core/platform/files.hpp"

namespace tarnix {

std::optional<WorkFolder> WorkFolder::Make(const std::filesystem::path& parent) {
    const std::filesystem::path base = parent.empty() ? std::filesystem::path(".") : parent;
    std::string path = MakeUniqueFolder(base, ".tarnix-");
    if (path.empty())
        return std::nullopt;
    return WorkFolder(std::move(path));
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        // The folder held until now is given up first, just as destruction would give it up.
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
    RemoveEmptyFolder(path_);
    path_.clear();
}

std::string WorkFolder::File(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

} // namespace tarnix
