/*
 * Turns the text of the mount table into entries of mount point, file system type and source.
 * ReadMountTable loads the whole table into a string, and ParseMountTable cuts it into lines,
 * SplitFields cuts each line at its spaces, and Unescape decodes the wanted fields. Lines and
 * fields are views into the caller's text, while the returned entries own their strings, so the
 * text may go once parsing is over.
 */
#include "Products/Common/Applications/Source/UsbBoot/MountTable.h"

#include <fstream>
#include <sstream>

namespace Quorvane::Common {

namespace {

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Splitting has to come before this step: a decoded space would otherwise look like a field
// boundary. A backslash without three octal digits after it is copied as it stands.
std::string Unescape(std::string_view field)
{
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space. Skipping the digits keeps a
            // decoded backslash from starting another escape.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = line.find(' ', start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return fields;
}

} // namespace

std::vector<MountEntry> ParseMountTable(std::string_view text)
{
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        const std::vector<std::string_view> fields = SplitFields(line);
        // Six fixed fields come first, then zero or more optional ones, so the search for "-"
        // starts at index 6. In "36 35 8:1 / /mnt rw - vfat /dev/sda1 rw" it stops there at once,
        // with the type at 7 and the source at 8.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        // The type and the source must both follow the separator; super-options may be absent. A
        // line without "-" runs the index to the end and is dropped here too.
        if (fields.size() < 6 || separator + 2 >= fields.size())
            continue;
        entries.push_back({Unescape(fields[4]), Unescape(fields[separator + 1]), Unescape(fields[separator + 2])});
    }
    return entries;
}

std::vector<MountEntry> ReadMountTable(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseMountTable(text.str());
}

} // namespace Quorvane::Common
