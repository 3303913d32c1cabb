/*
 * Reaches a column handler's reading interface through a dynamic cast; a null handler gives null.
 */
#include "Database/SoundDatabaseColumnReader.h"

namespace Quorvane {

const SoundDatabaseColumnReader* SoundDatabaseColumnReader::Of(const SoundDatabase::ColumnTypeHandler* handler)
{
    return dynamic_cast<const SoundDatabaseColumnReader*>(handler);
}

} // namespace Quorvane
