#include "wine.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <thread>

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An X server for the run's windows, on a display it picks itself.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty())
            return;
        server_ = ChildProcess::Start(
            {xvfb, "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
            {"", ChildInput::DevNull, false});
        if (!server_)
            return;
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (number.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            if (!server_->ReadSome(number, 100))
                break;
        if (number.find('\n') != std::string::npos)
            name_ = ":" + number.substr(0, number.find('\n'));
    }
    const std::string& name() const { return name_; }

  private:
    std::optional<ChildProcess> server_;
    std::string name_;
};

class WineEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Both found now: by the end of the run the PATH is the tools
        // folder of the fake sites' environment, already removed then.
        prefix_.wine = FindProgram("wine");
        wineserver_ = FindProgram("wineserver");
        ASSERT_FALSE(prefix_.wine.empty()) << "wine is not installed";
        ASSERT_FALSE(wineserver_.empty()) << "wineserver is not installed";
        for (const char* program : {"tarnixget.exe", "tarnixsubs.exe"})
            ASSERT_TRUE(fs::exists(WindowsBuild() + "/bin/" + program))
                << program << " is missing: run scripts/windows";
        folder_ = std::make_unique<TempDir>();
        prefix_.folder = folder_->path();
        ::setenv("WINEPREFIX", prefix_.folder.c_str(), 1);
        ::setenv("WINEDEBUG", "-all", 1);
        // No Mono or Gecko installer, no display.
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        // One X server for every window of the run: Wine's desktop belongs
        // to the prefix and takes the display its first program had.
        display_ = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        prefix_.display = display_->name();
        ::setenv("DISPLAY", prefix_.display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        // One server for the whole run, instead of a new one for each
        // program started more than three seconds after the last one ended.
        server_ = ChildProcess::Start({wineserver_, "--persistent", "--foreground"},
                                      {"", ChildInput::DevNull, true});
        ASSERT_TRUE(server_) << "wineserver did not start";
        // The prefix's services live as long as the server: wineboot's
        // output goes to a file, not to a pipe that they would hold open.
        const RunResult boot = RunProgram("/bin/sh",
                                          {"-c", "\"$0\" wineboot --init >\"$1\" 2>&1",
                                           prefix_.wine, prefix_.folder + "/wineboot.log"},
                                          {}, 300s);
        ASSERT_EQ(boot.status, 0) << "wineboot failed: "
                                  << ReadFileBytes(prefix_.folder + "/wineboot.log");
        // Windows of no window manager: without this Wine waits two seconds
        // in every DestroyWindow for a manager that never answers.
        const RunResult managed = RunProgram(prefix_.wine,
                                             {"reg", "add", "HKCU\\Software\\Wine\\X11 Driver",
                                              "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f"},
                                             {}, 60s);
        ASSERT_EQ(managed.status, 0) << managed.output;
    }
    void TearDown() override {
        // The prefix's server and its programs go with the prefix (the
        // services, above all, which outlive a server merely ended).
        RunProgram(wineserver_, {"-k"}, {}, 30s);
        server_.reset();
        folder_.reset();
        display_.reset();
    }

    WinePrefix prefix_;
    std::string wineserver_;
    std::unique_ptr<TempDir> folder_;
    std::unique_ptr<VirtualDisplay> display_;
    std::optional<ChildProcess> server_;
};

WineEnvironment* const environment =
    static_cast<WineEnvironment*>(::testing::AddGlobalTestEnvironment(new WineEnvironment));

} // namespace

std::string WindowsBuild() {
    const char* folder = std::getenv("TARNIX_WINDOWS_BUILD");
    return folder && *folder ? folder : TARNIX_WINDOWS_BUILD;
}

const WinePrefix& Wine() {
    return environment->prefix_;
}

std::string Lines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

RunResult RunExe(const std::string& exe, const std::vector<std::string>& args,
                 const SpawnOptions& options, std::chrono::seconds limit) {
    const bool named = exe.find('/') == std::string::npos && exe.find('\\') == std::string::npos;
    std::vector<std::string> argv{named ? WindowsBuild() + "/bin/" + exe : exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(Wine().wine, argv, options, limit);
}

fs::path Profile() {
    for (const auto& entry : fs::directory_iterator(Wine().folder + "/drive_c/users"))
        if (entry.path().filename() != "Public")
            return entry.path();
    return {};
}

std::string WindowsPath(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

} // namespace tarnix::test
