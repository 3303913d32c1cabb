/*
 * Lets Poco Data treat a record as one value by looping over the column handlers. Binding,
 * preparing and extracting walk the columns in the same ascending order, so an offset from pos
 * names the same column in all three.
 */
#include "Database/SoundDatabaseRecordTypeHandler.h"

namespace Poco::Data {

using Quorvane::SoundDatabase;

std::size_t TypeHandler<ZarnProtocolMessage::SoundDatabase::Record>::size()
{
    // Poco moves on by this many positions after a record, so it must match the loops below: a
    // value that follows a record at position 0 starts at kColumnCount.
    return SoundDatabase::kColumnCount;
}

void TypeHandler<ZarnProtocolMessage::SoundDatabase::Record>::bind(
    std::size_t pos, const Record& record, AbstractBinder::Ptr binder, AbstractBinder::Direction dir)
{
    for (std::int32_t column = 0; column < SoundDatabase::kColumnCount; ++column)
        SoundDatabase::GetColumnTypeHandler(column)->BindValue(binder, record, pos + column, dir);
}

void TypeHandler<ZarnProtocolMessage::SoundDatabase::Record>::prepare(
    std::size_t pos, const Record&, AbstractPreparator::Ptr preparator)
{
    for (std::int32_t column = 0; column < SoundDatabase::kColumnCount; ++column)
        SoundDatabase::GetColumnTypeHandler(column)->PrepareValue(preparator, pos + column);
}

void TypeHandler<ZarnProtocolMessage::SoundDatabase::Record>::extract(
    std::size_t pos, Record& record, const Record&, AbstractExtractor::Ptr extractor)
{
    for (std::int32_t column = 0; column < SoundDatabase::kColumnCount; ++column)
        SoundDatabase::GetColumnTypeHandler(column)->ExtractValue(extractor, pos + column, record);
}

} // namespace Poco::Data
