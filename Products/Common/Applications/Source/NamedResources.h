#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::Common {

// The data compiled into the program: the update package, the boot-partition
// archive, the recovery image and boot configuration of USB boot mode, the
// logos and the font. Each is found by its name, an identifier made from its
// source file name ("TessaloomLogo-medium.png" is "TessaloomLogomedium_png").

// The hash of a resource name: each byte, as a signed 8-bit value, added to
// 31 times the hash so far, in wrapping 32-bit arithmetic.
std::int32_t HashResourceName(const char* name);

// The bytes of the resource `name` and their count in `size`; null with size
// 0 when `name` is null, empty or names no resource. A name is found only by
// itself: another name with the same hash finds nothing.
const char* GetNamedResource(const char* name, int& size);

// The source file name of the resource `name`; null when there is none.
const char* GetNamedResourceOriginalFilename(const char* name);

// The names of every resource, in the order they were compiled in.
std::vector<std::string> GetNamedResourceNames();

} // namespace Quorvane::Common
