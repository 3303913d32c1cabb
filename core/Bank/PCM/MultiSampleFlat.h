#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneFlat.h"

namespace ZarnSampleBank {
struct MultiSampleRecord;
} // namespace ZarnSampleBank

namespace Quorvane {

class SampleBankFlat;

// A multisample of a SampleBankFlat: reads its MultiSampleRecord in place;
// its key zones are built once with the bank.
class MultiSampleFlat final : public MultiSampleBase {
public:
    MultiSampleFlat() = default;
    ~MultiSampleFlat() override;

    // Construction of the bank only: the record and the bank's samples
    // (every key zone's sample index is below the sample count).
    void Set(SampleBankFlat* bank, std::int32_t position, const ZarnSampleBank::MultiSampleRecord* record);

    std::string_view GetName() const override;
    std::string_view GetOwnerName() const override;
    int GetKeyZoneCount() const override { return mKeyZoneCount; }
    MultiSampleKeyZoneBase* GetKeyZone(int index) const override;
    ZarnUuid GetUuid() const override;
    int GetStartOffsetCount() const override;
    SampleBankBase* GetBank() const override;

    std::int32_t GetPosition() const { return mPosition; }
    // The texts kept with the multisample, in order.
    const std::vector<std::string>& GetTexts() const { return mTexts; }
    const ZarnSampleBank::MultiSampleRecord* GetRecord() const { return mRecord; }

private:
    SampleBankFlat* mBank = nullptr;
    std::int32_t mPosition = 0;
    std::vector<std::string> mTexts;
    const ZarnSampleBank::MultiSampleRecord* mRecord = nullptr;
    std::unique_ptr<MultiSampleKeyZoneFlat[]> mKeyZones;
    int mKeyZoneCount = 0;
};

} // namespace Quorvane
