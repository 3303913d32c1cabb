/*
 * Appends each key path and value to a list in call order, duplicates included.
 */
#include "Products/Common/Applications/Source/FileTypeRegistry.h"

namespace Quorvane::Common {

void RecordingFileTypeRegistry::SetValue(const std::string& keyPath, const std::string& value)
{
    mValues.emplace_back(keyPath, value);
}

} // namespace Quorvane::Common
