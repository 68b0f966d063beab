// Small fixtures shared by the tarnixget tests of batches, output paths and
// the installed programs.
#pragma once

#include "harness.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace tarnix::test {

// settings.ini for a run: subs, save, saveto, conversion, the template, the
// language file.
inline std::string SettingsText(int subs, int save, const std::string& saveto, int conversion,
                                const std::string& output = "Xvid",
                                const std::string& lang = "default") {
    return "[tarnix]\nsubs = " + std::to_string(subs) + "\nsave = " + std::to_string(save) +
           "\nsaveto = " + saveto + "\nbuffer = 64\noutput = " + output +
           "\nconversion = " + std::to_string(conversion) + "\nlang = " + lang + "\nskin = 0\n";
}

// A Vbox7 clip whose media (media.vbox7.com/ID.flv) is `media`; `mediaMeta`
// holds the media answer's switches ("status 404", "stall 4000"...). Returns
// the link.
inline std::string PutVbox7Clip(const std::string& id, const std::string& title,
                                const std::string& media, const std::string& mediaMeta) {
    Sites().Put("www.vbox7.com", "/play:" + id,
                "<html><title>" + title + " / VBOX7</title></html>");
    Sites().Put("www.vbox7.com", "/etc/ext.do?key=" + id,
                "&flv_addr=media.vbox7.com/" + id + ".flv&jpg_addr=x.jpg&related=1");
    Sites().Put("media.vbox7.com", "/" + id + ".flv", media, mediaMeta);
    return "http://www.vbox7.com/play:" + id;
}

// The same with the test clip as its media.
inline std::string PutVbox7Clip(const std::string& id, const std::string& title,
                                const std::string& mediaMeta = "") {
    return PutVbox7Clip(id, title, TestClipFlv(), mediaMeta);
}

// The Range headers the media of clip `id` was asked with, in order, from the
// fake server's log ("-" for none).
inline std::vector<std::string> RangesAsked(const std::string& id) {
    std::istringstream log(ReadFileBytes(Sites().root() + "/ranges.log"));
    std::vector<std::string> ranges;
    std::string host, target, range;
    while (log >> host >> target >> range)
        if (target == "/" + id + ".flv")
            ranges.push_back(range);
    return ranges;
}

} // namespace tarnix::test
