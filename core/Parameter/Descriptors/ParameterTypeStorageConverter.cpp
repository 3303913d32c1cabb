/*
 * Builds the one shared converter on the first call and returns it ever after.
 */
#include "Parameter/Descriptors/ParameterTypeStorageConverter.h"

namespace Quorvane {

const ParameterTypeStorageConverter& ParameterTypeStorageConverter::GetInstance()
{
    static const ParameterTypeStorageConverter instance;
    return instance;
}

} // namespace Quorvane
