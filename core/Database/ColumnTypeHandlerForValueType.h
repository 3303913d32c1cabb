#pragma once

#include "Database/SoundDatabase.h"

#include "Poco/Data/LOB.h"
#include "Poco/Types.h"

#include <string>
#include <type_traits>
#include <typeinfo>

namespace Quorvane {

// The value-moving operations of a column handler for one value type T
// (std::string, bool, Poco::Int32, Poco::UInt32, Poco::Int64 or
// Poco::UInt64), in terms of the concrete handler's GetValue and SetValue.
// Values go through the binder's, preparator's and extractor's operations
// for T, except that an unsigned 32-bit value is bound widened to 64 bits so
// that the column holds its unsigned number (the binder's own 32-bit form
// would store values above 2147483647 as negative numbers), and a text is
// read as its bytes, so that a NUL in it does not end it (the extractor's
// text form stops at the first NUL).
template <typename T>
class ColumnTypeHandlerForValueType : public SoundDatabase::ColumnTypeHandler {
public:
    using ValueType = T;

    void BindValue(Poco::Data::AbstractBinder::Ptr binder, const Record& record, std::size_t position,
        Direction direction = Direction::PD_IN) const override
    {
        if constexpr (std::is_same_v<T, Poco::UInt32>) {
            const Poco::Int64 value = GetValue(record);
            binder->bind(position, value, direction);
        } else {
            const T value = GetValue(record);
            binder->bind(position, value, direction);
        }
    }

    void PrepareValue(Poco::Data::AbstractPreparator::Ptr preparator, std::size_t position) const override
    {
        const T value{};
        preparator->prepare(position, value);
    }

    void ExtractValue(Poco::Data::AbstractExtractor::Ptr extractor, std::size_t position,
        Record& record) const override
    {
        T value{};
        if constexpr (std::is_same_v<T, std::string>) {
            Poco::Data::BLOB bytes;
            if (extractor->extract(position, bytes) && bytes.size() > 0)
                value.assign(reinterpret_cast<const char*>(bytes.rawContent()), bytes.size());
        } else if (!extractor->extract(position, value)) {
            value = T{};
        }
        SetValue(record, value);
    }

    Poco::Dynamic::Var GetValueAsVar(const Record& record) const override
    {
        return Poco::Dynamic::Var(GetValue(record));
    }

    void SetValueFromVar(Record& record, const Poco::Dynamic::Var& value) const override
    {
        if (!value.isEmpty() && value.type() == typeid(T))
            SetValue(record, value.extract<T>());
        else
            SetValue(record, value.convert<T>());
    }

    // The column value of the record.
    virtual T GetValue(const Record& record) const = 0;
    // Stores a column value into the record.
    virtual void SetValue(Record& record, const T& value) const = 0;
};

} // namespace Quorvane
