/*
 * Loads an update package's info file and extracts the version and time estimate. Read takes the
 * text from ReadText and hands it to Parse, which walks the lines from SplitLines; the caller's
 * struct is replaced only after a successful read.
 */
#include "System/InstallInfo.h"

#include <fstream>

namespace Quorvane {

namespace {

constexpr std::size_t kVersionValueStart = 8;
constexpr std::size_t kTimeEstimateValueStart = 9;
constexpr std::size_t kMaxFileSize = 1 << 20;

std::string From(std::string_view line, std::size_t start)
{
    // A line too short to hold a value gives an empty string; substr would throw for a start
    // beyond the end.
    return start < line.size() ? std::string(line.substr(start)) : std::string();
}

} // namespace

std::vector<std::string_view> InstallInfo::SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos)
            end = text.size();
        // These are views into the caller's text, which must outlive them.
        lines.push_back(text.substr(begin, end - begin));
        // A CR LF pair ends one line.
        begin = end + 1;
        if (end < text.size() && text[end] == '\r' && begin < text.size() && text[begin] == '\n')
            ++begin;
    }
    return lines;
}

InstallInfo InstallInfo::Parse(std::string_view text)
{
    InstallInfo info;
    for (const std::string_view line : SplitLines(text)) {
        if (line.find("VERSION") != std::string_view::npos) {
            info.hasVersion = true;
            // The value's place is counted from the line's start, not from the keyword: "VERSION
            // 2.1.0" gives "2.1.0".
            info.version = From(line, kVersionValueStart);
        } else if (line.find("TIME_EST") != std::string_view::npos) {
            info.hasTimeEstimate = true;
            info.timeEstimate = From(line, kTimeEstimateValueStart);
        }
    }
    return info;
}

bool InstallInfo::ReadText(const std::string& folder, std::string& text)
{
    std::ifstream file(folder + "/" + kFileName, std::ios::binary);
    if (!file)
        return false;
    text.clear();
    char buffer[4096];
    // The last, short read fails the stream, so gcount is what keeps its bytes from being dropped.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxFileSize)
            return false;
    }
    return !file.bad();
}

bool InstallInfo::Read(const std::string& folder, InstallInfo& info)
{
    std::string text;
    if (!ReadText(folder, text))
        return false;
    info = Parse(text);
    return true;
}

} // namespace Quorvane
