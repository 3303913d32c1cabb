#include "Database/RowIdVectorExtraction.h"

#include <Poco/Data/Preparation.h>

namespace Quorvane {

RowIdVectorExtraction::RowIdVectorExtraction(std::vector<std::int64_t>& ids, std::size_t expectedRows,
    Poco::UInt32 position)
    : AbstractExtraction(Poco::Data::Limit::LIMIT_UNLIMITED, position), mIds(ids)
{
    mIds.clear();
    mIds.reserve(expectedRows);
}

std::size_t RowIdVectorExtraction::numOfColumnsHandled() const
{
    // Poco asks right after each extract of a row, and after handing over an
    // extractor (setExtractor is not virtual): only the latter drops it.
    if (!mInRow) {
        mExtractor = nullptr;
        mReader = nullptr;
    }
    mInRow = false;
    return 1;
}

std::size_t RowIdVectorExtraction::numOfRowsHandled() const
{
    return mIds.size();
}

std::size_t RowIdVectorExtraction::numOfRowsAllowed() const
{
    return getLimit();
}

std::size_t RowIdVectorExtraction::extract(std::size_t column)
{
    if (mReader == nullptr) {
        mExtractor = getExtractor();
        mReader = mExtractor.get();
    }
    // Left as it is for NULL.
    Poco::Int64 value = 0;
    mReader->extract(column, value);
    mIds.push_back(value);
    mInRow = true;
    return 1;
}

void RowIdVectorExtraction::reset()
{
    mExtractor = nullptr;
    mReader = nullptr;
    mInRow = false;
}

Poco::Data::AbstractPreparation::Ptr RowIdVectorExtraction::createPreparation(
    PreparatorPtr& preparator, std::size_t column)
{
    return new Poco::Data::Preparation<Poco::Int64>(preparator, column, mPrepared);
}

} // namespace Quorvane
