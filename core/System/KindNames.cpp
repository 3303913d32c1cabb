/*
 * Translates numeric kind and owner codes to fixed names, and owner names back to codes. The
 * returned pointers refer to string literals, so they stay valid and must not be freed.
 */
#include "System/KindNames.h"

namespace Quorvane {

const char* GetObjectKindName(int kind)
{
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4: return "Sample";
    case 5: return "Performance";
    case 6: return "Program";
    case 7: return "VoiceModel";
    case 8: return "Effect";
    default: return "Unknown";
    }
}

const char* GetKindFolderName(int kind)
{
    return GetObjectKindName(kind);
}

const char* GetDataKindName(int kind)
{
    return GetObjectKindName(kind);
}

const char* GetBankOwnerName(int owner)
{
    switch (owner) {
    case kBankOwnerMaker: return "Zarn";
    case kBankOwnerAmplifierBrand: return "QEL";
    case kBankOwnerUser: return "User";
    default: return "Unknown";
    }
}

std::uint8_t GetBankOwnerFromName(const std::string& name)
{
    // Searching through GetBankOwnerName keeps both directions on one table; a new owner must also
    // be added to this list.
    for (std::uint8_t owner : {kBankOwnerMaker, kBankOwnerAmplifierBrand, kBankOwnerUser})
        if (name == GetBankOwnerName(owner))
            return owner;
    return kBankOwnerUnknown;
}

} // namespace Quorvane
