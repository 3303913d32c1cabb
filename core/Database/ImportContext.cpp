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

} // namespace

std::string MakeReportPath(const std::filesystem::path& root, const std::filesystem::path& path)
{
    if (root.empty())
        return path.string();
    const std::vector<std::string> rootParts = GetComponents(root);
    const std::vector<std::string> pathParts = GetComponents(path);
    if (pathParts.size() <= rootParts.size())
        return path.string();
    for (std::size_t i = 0; i < rootParts.size(); ++i) {
        if (rootParts[i] != pathParts[i])
            return path.string();
    }
    std::string relative;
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
