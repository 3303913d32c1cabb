#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {

// What the instrument reads of an update package's "install.info": the
// version line (a line that contains "VERSION"; its value is the
// line from the ninth character on) and the time-estimate line (a line
// without "VERSION" that contains "TIME_EST"; its value is the line from the
// tenth character on, e.g. "75 Seconds"). Lines end at a line feed or a
// carriage return. When a keyword line occurs more than once, the last one
// counts. The package's file lines are not looked at here.
struct InstallInfo {
    static constexpr const char* kFileName = "install.info";

    bool hasVersion = false;
    bool hasTimeEstimate = false;
    std::string version;
    std::string timeEstimate;

    static InstallInfo Parse(std::string_view text);

    // The lines of `text`: each ends at a line feed or a carriage return (a
    // CR LF pair ends one line), the end not included; text after the last
    // end is a line too.
    static std::vector<std::string_view> SplitLines(std::string_view text);

    // The whole "install.info" in `folder` (at most 1 MiB). False when it
    // cannot be read.
    static bool ReadText(const std::string& folder, std::string& text);

    // Reads "install.info" in `folder`. False when the file cannot be read.
    static bool Read(const std::string& folder, InstallInfo& info);
};

} // namespace Quorvane
