#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Common {

// A boot file as the server reads it: a copy of the carried bytes in a new,
// uniquely named temporary file ("SC" and six characters) that is opened
// for reading again and then removed from its folder at once, so that no
// copy stays behind, whatever happens to the run; the open copy is read
// until it is closed.
class BootFileCopy {
public:
    // Writes `bytes` to a new file in `folder` (the system's temporary
    // folder when empty); null when it cannot be made, written or opened.
    static std::unique_ptr<BootFileCopy> Make(const std::filesystem::path& folder, std::string_view bytes);

    ~BootFileCopy();
    BootFileCopy(const BootFileCopy&) = delete;
    BootFileCopy& operator=(const BootFileCopy&) = delete;

    // The copy's size in bytes; -1 on an error.
    std::int64_t Size() const;
    // Reads the whole copy into `bytes`. False on an error or a short read;
    // throws std::bad_alloc when the memory cannot be had.
    bool ReadAll(std::string& bytes) const;

private:
    explicit BootFileCopy(int descriptor)
        : mDescriptor(descriptor)
    {
    }

    int mDescriptor;
};

} // namespace Quorvane::Common
