/*
 * Manages the step maps that a voice state's sequence records own, so that resetting or copying a
 * state neither loses a pool entry nor leaves two records owning the same one.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"

namespace Quorvane {

RhythmicStepGeneratorSubRateParams::RhythmicStepGeneratorSubRateParams(RhythmicStepGeneratorStepListMapPool* pool,
                                                                       std::uint8_t kind)
    : mapPool(pool), generatorKind(kind)
{
}

void RhythmicStepGeneratorSubRateParams::ResetSequenceRecords()
{
    for (SequenceRecord& record : records) {
        // Released before the index is overwritten, or the entry would stay handed out with no
        // owner.
        if (mapPool != nullptr)
            mapPool->Release(record.mapEntry);
        record.mapEntry = -1;
        record.ClearPosition();
    }
}

void RhythmicStepGeneratorSubRateParams::CopySequenceRecordFrom(int index,
                                                                const RhythmicStepGeneratorSubRateParams& source)
{
    if (index < 0 || index >= kRecordCount || &source == this)
        return;
    SequenceRecord& own = records[index];
    const SequenceRecord& from = source.records[index];
    own.CopyPositionFrom(from);
    if (mapPool == nullptr) {
        own.mapEntry = -1;
        return;
    }
    // The source's index is looked up in this state's pool, so both states must use the same pool.
    // The answer must be stored: it may be a new entry or -1.
    own.mapEntry = mapPool->CopyEntry(own.mapEntry, from.mapEntry);
}

void RhythmicStepGeneratorSubRateParams::CopySequenceRecordsFrom(const RhythmicStepGeneratorSubRateParams& source)
{
    for (int i = 0; i < kRecordCount; ++i)
        CopySequenceRecordFrom(i, source);
}

} // namespace Quorvane
