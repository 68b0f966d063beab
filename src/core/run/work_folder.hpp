// A run's own hidden folder of work files (the download before conversion,
// the converter's output), so that neither a clip's title nor a second run at
// the same time can ever meet them. It goes when the run ends, whatever the
// outcome.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

class WorkFolder {
  public:
    // A new folder ".tarnix-XXXXXX" (a random name) inside `parent` (empty: the
    // current folder); nothing when it cannot be made.
    static std::optional<WorkFolder> Make(const std::filesystem::path& parent);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // Removes the folder when it is empty: a converted file kept after a
    // failed move stays where the user was told it is.
    ~WorkFolder();

    const std::string& Path() const { return path_; }
    // The path of a work file inside the folder.
    std::string File(std::string_view name) const;

  private:
    explicit WorkFolder(std::string path) : path_(std::move(path)) {}
    void Remove() noexcept;

    std::string path_;
};

} // namespace tarnix
