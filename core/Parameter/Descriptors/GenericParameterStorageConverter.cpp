/*
 * The function-local static is built on the first call, whichever unit's start-up code makes it.
 */
#include "Parameter/Descriptors/GenericParameterStorageConverter.h"

namespace Quorvane {

const GenericParameterStorageConverter& GenericParameterStorageConverter::GetInstance()
{
    static const GenericParameterStorageConverter instance;
    return instance;
}

} // namespace Quorvane
