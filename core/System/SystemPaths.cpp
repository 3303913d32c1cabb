/*
 * Keeps one process-wide prefix behind a mutex and puts it in front of absolute paths. Mapping,
 * the development test and the record file name all go through the same lazy getter, so whichever
 * runs first settles the prefix from the environment unless it was set before. Each caller works
 * on its own copy, and a later change of the prefix does not touch paths already handed out.
 */
#include "System/SystemPaths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace Quorvane {

namespace {

struct PrefixState {
    std::mutex mutex;
    bool initialised = false;
    std::string prefix;
};

PrefixState& State()
{
    // Never destroyed: threads may still map paths while the process exits.
    static PrefixState* state = new PrefixState;
    return *state;
}

std::string Normalise(std::string_view prefix)
{
    if (prefix.empty())
        return {};
    std::filesystem::path path(prefix);
    if (path.is_relative()) {
        std::error_code error;
        path = std::filesystem::absolute(path, error);
        if (error)
            path = std::filesystem::path("/") / prefix;
    }
    std::string text = path.lexically_normal().string();
    // Turns "/" into the empty prefix and "/tmp/box/" into "/tmp/box". Map depends on this,
    // because it joins prefix and path without adding a slash.
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string SystemPaths::GetPrefix()
{
    PrefixState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.initialised) {
        const char* value = std::getenv(kEnvironmentVariable);
        state.prefix = Normalise(value != nullptr ? value : "");
        state.initialised = true;
    }
    return state.prefix;
}

void SystemPaths::SetPrefix(std::string_view prefix)
{
    std::string normalised = Normalise(prefix);
    PrefixState& state = State();
    std::lock_guard lock(state.mutex);
    state.prefix = std::move(normalised);
    // Keeps a later GetPrefix from overwriting this value with the environment's.
    state.initialised = true;
}

bool SystemPaths::IsDevelopmentMachine()
{
    return !GetPrefix().empty();
}

std::string SystemPaths::Map(std::string_view systemPath)
{
    std::string path(systemPath);
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    const std::string prefix = GetPrefix();
    if (prefix.empty())
        return path;
    // The character after the prefix must end the path or be a slash. With prefix "/tmp/box",
    // "/tmp/box/etc" stays as it is, but "/tmp/boxes" becomes "/tmp/box/tmp/boxes".
    if (path.compare(0, prefix.size(), prefix) == 0 && (path.size() == prefix.size() || path[prefix.size()] == '/'))
        return path;
    return prefix + path;
}

std::string SystemPaths::GetRequestRecordFile()
{
    const std::string prefix = GetPrefix();
    if (prefix.empty())
        return {};
    return prefix + "/SystemRequests.log";
}

} // namespace Quorvane
