#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace Quorvane::Common {

// The boot files that the USB boot server serves to the module: the second
// stage's boot code and the firmware it loads, for the older modules
// ("bootcode.bin", "start.elf") and for the BCM2711 ("bootcode4.bin",
// "start4.elf"). They are carried in the program apart from its named
// resources.
//
// The module's own firmware cannot be shipped here: each file is a
// placeholder of the firmware's size (a text naming the file, then a fixed
// byte pattern), made once on first use.
struct BootFile {
    const char* name;
    std::size_t size;
};

// The four files, in the order above.
const BootFile* GetBootFileTable(std::size_t& count);

// The bytes of the carried file `name` (compared exactly); none for any
// other name. Safe from any thread.
std::optional<std::string_view> FindEmbeddedBootFile(std::string_view name);

// Where the server takes its files from: the carried files in the program,
// a smaller set in tests.
using BootFileLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

} // namespace Quorvane::Common
