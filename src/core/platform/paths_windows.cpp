#include "core/platform/locations.hpp"

#include "core/platform/files.hpp"
#include "core/platform/windows_text.hpp"
#include "core/platform/process.hpp"

#include <windows.h>

#include <system_error>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppFolder = "Tarnix";

std::string Variable(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), size));
    return windows::Narrow(value);
}

// A folder variable's value, or the profile's usual place when it is unset.
fs::path FolderOf(const std::string& value, const PathInputs& inputs, std::string_view fallback) {
    if (!value.empty())
        return Utf8Path(value);
    return Utf8Path(inputs.home) / Utf8Path(fallback);
}

} // namespace

PathInputs ProcessPathInputs() {
    PathInputs inputs;
    const std::string folder = ExecutableDirectory();
    if (!folder.empty())
        inputs.executable = Utf8Path(folder) / "tarnix.exe";
    inputs.home = Variable(L"USERPROFILE");
    inputs.appData = Variable(L"APPDATA");
    inputs.localAppData = Variable(L"LOCALAPPDATA");
    return inputs;
}

// Settings roam with the user (%APPDATA%\Tarnix); work files stay on this
// machine (%LOCALAPPDATA%\Tarnix).
SystemFolders LocateSystemFolders(const PathInputs& inputs) {
    const fs::path roaming = FolderOf(inputs.appData, inputs, "AppData/Roaming") / kAppFolder;
    const fs::path local = FolderOf(inputs.localAppData, inputs, "AppData/Local") / kAppFolder;
    return {roaming, roaming, local};
}

// The samples are installed beside the program.
std::vector<fs::path> InstalledDataFolders(const PathInputs& inputs) {
    std::error_code error;
    if (inputs.executable.empty() || !fs::is_directory(inputs.executable.parent_path(), error))
        return {};
    return {inputs.executable.parent_path()};
}

} // namespace tarnix
