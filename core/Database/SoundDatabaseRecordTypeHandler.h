#pragma once

#include "Database/SoundDatabase.h"

#include "Poco/Data/TypeHandler.h"

#include <cstddef>

namespace Poco::Data {

// A whole record as one composite value of Poco Data: `use(record)` binds its
// 29 columns at consecutive parameter positions (the insert statement has one
// parameter per column), `into(record)` fills one from the 29 columns of a
// `SELECT *` row in column order. Column i goes to position pos + i through
// the column's handler; reference_id, which is no column, is neither written
// nor changed.
template <>
class TypeHandler<ZarnProtocolMessage::SoundDatabase::Record> : public AbstractTypeHandler {
public:
    using Record = ZarnProtocolMessage::SoundDatabase::Record;

    static std::size_t size();
    static void bind(std::size_t pos, const Record& record, AbstractBinder::Ptr binder, AbstractBinder::Direction dir);
    static void prepare(std::size_t pos, const Record& record, AbstractPreparator::Ptr preparator);
    // The record keeps the fields that are no column; defaultValue is not
    // used, since every column has its own value for SQL NULL.
    static void extract(std::size_t pos, Record& record, const Record& defaultValue, AbstractExtractor::Ptr extractor);
};

} // namespace Poco::Data
