#pragma once

#include <Poco/Data/AbstractExtraction.h>
#include <Poco/Data/AbstractExtractor.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvane {

// A result extraction that appends one integer column of a query (normally
// rowid) to a vector, one value per row, NULL as 0. Creating it empties the
// vector (its capacity stays) and reserves room for `expectedRows`. The
// vector must outlive the statement.
//
// Cheaper per row than Poco's into(std::vector<Int64>), which keeps a NULL
// flag per row and copies the reference-counted extractor twice per row:
// the extractor is taken once per execution, at its first row (Poco resets
// every extraction when a statement executes and hands it the extractor
// before the first row), and again after any new extractor was handed over.
class RowIdVectorExtraction : public Poco::Data::AbstractExtraction {
public:
    explicit RowIdVectorExtraction(std::vector<std::int64_t>& ids, std::size_t expectedRows = 0,
        Poco::UInt32 position = 0);

    std::size_t numOfColumnsHandled() const override;
    // The number of values in the vector.
    std::size_t numOfRowsHandled() const override;
    // The extraction's row limit.
    std::size_t numOfRowsAllowed() const override;
    std::size_t extract(std::size_t column) override;
    void reset() override;
    Poco::Data::AbstractPreparation::Ptr createPreparation(PreparatorPtr& preparator, std::size_t column) override;

private:
    std::vector<std::int64_t>& mIds;
    // Held from the first row of an execution; dropped by reset and when
    // Poco hands over an extractor (numOfColumnsHandled outside a row).
    mutable ExtractorPtr mExtractor;
    mutable Poco::Data::AbstractExtractor* mReader = nullptr;
    mutable bool mInRow = false;
    Poco::Int64 mPrepared = 0;
};

} // namespace Quorvane
