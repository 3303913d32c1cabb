#pragma once

#include "Database/SparseSet.h"

#include <Poco/Data/Extraction.h>

namespace Poco::Data {

// A result extraction that fills a set of row ids straight from one integer
// column of a query (normally rowid): `statement.addExtract(new
// Extraction<SparseSet<long>>(ids, 0))` or `into(ids)`. Creating it empties
// the set; every row then adds its value (`defaultValue` for NULL), so a
// later execution with the same extraction adds to the same set. Rows in
// ascending order grow the last interval in place, one comparison each; the
// queries that fill sets order their rows by rowid for that reason. The set
// must outlive the statement.
template <>
class Extraction<Quorvane::SparseSet<long>> : public AbstractExtraction {
public:
    using ValType = Quorvane::SparseSet<long>;
    using Type = Extraction<ValType>;
    using Ptr = SharedPtr<Type>;

    explicit Extraction(ValType& set, long defaultValue = 0, const Position& position = Position(0));
    Extraction(ValType& set, const Position& position);

    std::size_t numOfColumnsHandled() const override;
    // The number of ids in the set.
    std::size_t numOfRowsHandled() const override;
    // The extraction's row limit.
    std::size_t numOfRowsAllowed() const override;
    std::size_t extract(std::size_t column) override;
    AbstractPreparation::Ptr createPreparation(AbstractPreparator::Ptr& preparator, std::size_t column) override;

private:
    void AddValue(long value);

    ValType& mSet;
    long mDefault;
    Poco::Int64 mPrepared = 0;
};

} // namespace Poco::Data
