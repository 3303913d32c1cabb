#pragma once

#include <cstdint>
#include <string>

namespace Quorvane {

// Name of a stored-object kind byte: 1 to 4 "Sample", 5 "Performance",
// 6 "Program", 7 "VoiceModel", 8 "Effect", any other value "Unknown". It is
// also the name of the kind's collection folder. The three names are one
// table.
const char* GetObjectKindName(int kind);
const char* GetKindFolderName(int kind);
const char* GetDataKindName(int kind);

// Code of the owner of a sample bank or collection.
constexpr std::uint8_t kBankOwnerMaker = 0;
constexpr std::uint8_t kBankOwnerAmplifierBrand = 1;
constexpr std::uint8_t kBankOwnerUser = 2;
constexpr std::uint8_t kBankOwnerUnknown = 255;

// 0 "Zarn", 1 "QEL", 2 "User", any other code "Unknown".
const char* GetBankOwnerName(int owner);
// The inverse of GetBankOwnerName (exact, case-sensitive); 255 for any other
// text, "Unknown" included.
std::uint8_t GetBankOwnerFromName(const std::string& name);

} // namespace Quorvane
