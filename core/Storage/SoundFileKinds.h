#pragma once

// The kinds of stored file of the sound library: the file extension of each
// database data type (the values of the sound database's DataType) and the
// data type of each storage type name (the `type` of a stored file's first
// payload). The folders the files live in are the library's business.

#include <array>
#include <span>
#include <string_view>

namespace Quorvane {

struct SoundFileKind {
    int dataType = 0;
    std::string_view extension;
    // The storage type names of objects of this kind, unused places empty;
    // none for the unknown kind, which stands for every other name.
    std::array<std::string_view, 2> storageTypeNames;
};

// Every kind once, in data-type order from 0 (unknown) to 19.
std::span<const SoundFileKind> GetSoundFileKinds();

// With its leading dot; ".quorvane" for any value without a kind of its own.
std::string_view GetFileExtensionForDataType(int dataType);

// Compared exactly, case-sensitively; 0 (unknown) for any other name.
int GetDataTypeForStorageTypeName(std::string_view name);

} // namespace Quorvane
