#include "Database/ImportContext.h"

#include <vector>

#include "Storage/StoredFile.h"

namespace Quorvane {

namespace {

// The path's names, without the root marker's empty names and "." entries:
// "/a/b/" gives {"/", "a", "b"}.
std::vector<std::string> GetComponents(const std::filesystem::path& path)
{
    std::vector<std::string> components;
    for (const std::filesystem::path& part : path.lexically_normal()) {
        const std::string text = part.string();
        if (text.empty() || text == ".")
            continue;
        components.push_back(text);
    }
    return components;
}

// Whether every name of the text is neither empty nor "." nor "..": a text
// that is its own normal form, whose names are its pieces between
// separators (a leading separator allowed when `absolute`).
bool HasPlainNames(std::string_view text, bool absolute)
{
    if (absolute) {
        if (text.empty() || text.front() != '/')
            return false;
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    for (;;) {
        const std::size_t end = text.find('/');
        const std::string_view name = text.substr(0, end);
        if (name.empty() || name == "." || name == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        text.remove_prefix(end + 1);
    }
}

// The relative path by text alone, when the root (trailing separators
// aside) and the rest of the path are plain normal texts: then it is what
// the comparison of components gives. False when that cannot be told so.
bool MakePlainReportPath(std::string_view root, std::string_view path, std::string& relative)
{
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    const bool atTop = root == "/";
    if (!atTop && !HasPlainNames(root, !root.empty() && root.front() == '/'))
        return false;
    const std::size_t start = atTop ? 1 : root.size() + 1;
    if (path.size() <= start || path.substr(0, root.size()) != root || (!atTop && path[root.size()] != '/'))
        return false;
    const std::string_view rest = path.substr(start);
    if (!HasPlainNames(rest, false))
        return false;
    relative.assign(rest);
    return true;
}

} // namespace

std::string MakeReportPath(const std::filesystem::path& root, std::string_view path)
{
    if (root.empty())
        return std::string(path);
    std::string relative;
    if (MakePlainReportPath(root.native(), path, relative))
        return relative;
    const std::vector<std::string> rootParts = GetComponents(root);
    const std::vector<std::string> pathParts = GetComponents(std::filesystem::path(path));
    if (pathParts.size() <= rootParts.size())
        return std::string(path);
    for (std::size_t i = 0; i < rootParts.size(); ++i) {
        if (rootParts[i] != pathParts[i])
            return std::string(path);
    }
    for (std::size_t i = rootParts.size(); i < pathParts.size(); ++i) {
        if (!relative.empty())
            relative += '/';
        relative += pathParts[i];
    }
    return relative;
}

bool ImportContext::ReadPendingOrStored(const std::filesystem::path& target, std::string& bytes) const
{
    const auto pending = pendingFiles.find(target.native());
    if (pending == pendingFiles.end())
        return StoredFile::ReadFileBytes(target, bytes);
    if (pending->second.hasBytes) {
        bytes = pending->second.bytes;
        return true;
    }
    return StoredFile::ReadFileBytes(pending->second.source, bytes);
}

} // namespace Quorvane
