/*
 * Feeds one integer column of a query result into a set of row ids. Poco calls extract for a row,
 * which reads the value, or the default for NULL, and passes it to AddValue; that writes straight
 * to the set's boundary list when the value lies at or past its end.
 */
#include "Database/SparseSetExtraction.h"

#include <Poco/Data/Preparation.h>
#include <Poco/Data/TypeHandler.h>

#include <limits>

namespace Poco::Data {

Extraction<Quorvane::SparseSet<long>>::Extraction(ValType& set, long defaultValue, const Position& position)
    : AbstractExtraction(Limit::LIMIT_UNLIMITED, position.value()), mSet(set), mDefault(defaultValue)
{
    mSet.Clear();
}

Extraction<Quorvane::SparseSet<long>>::Extraction(ValType& set, const Position& position)
    : Extraction(set, 0, position)
{
}

std::size_t Extraction<Quorvane::SparseSet<long>>::numOfColumnsHandled() const
{
    return 1;
}

std::size_t Extraction<Quorvane::SparseSet<long>>::numOfRowsHandled() const
{
    // A value that occurs in several rows counts once here.
    return static_cast<std::size_t>(mSet.Count());
}

std::size_t Extraction<Quorvane::SparseSet<long>>::numOfRowsAllowed() const
{
    return getLimit();
}

std::size_t Extraction<Quorvane::SparseSet<long>>::extract(std::size_t column)
{
    Poco::Int64 value = mDefault;
    TypeHandler<Poco::Int64>::extract(column, value, mDefault, getExtractor());
    AddValue(static_cast<long>(value));
    return 1;
}

void Extraction<Quorvane::SparseSet<long>>::AddValue(long value)
{
    std::vector<long>& boundaries = mSet.mBoundaries;
    // Handled first because value + 1 below would overflow; Add reports the value and leaves the
    // set unchanged.
    if (value == std::numeric_limits<long>::max()) {
        mSet.Add(value);
        return;
    }
    // The last boundary is an exclusive end. With boundaries 3, 5, a value of 5 gives 3, 6; 4 goes
    // through Add; 9 gives 3, 5, 9, 10.
    if (!boundaries.empty() && value <= boundaries.back()) {
        if (value == boundaries.back())
            boundaries.back() = value + 1;
        else
            mSet.Add(value);
        return;
    }
    boundaries.push_back(value);
    boundaries.push_back(value + 1);
}

AbstractPreparation::Ptr Extraction<Quorvane::SparseSet<long>>::createPreparation(
    AbstractPreparator::Ptr& preparator, std::size_t column)
{
    return new Preparation<Poco::Int64>(preparator, column, mPrepared);
}

} // namespace Poco::Data
