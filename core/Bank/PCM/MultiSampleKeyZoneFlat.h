/*
 * Presents one zone of a flat sample bank through the MultiSampleKeyZoneBase interface. It holds
 * just two pointers, both filled by Set, and its getters read through the record, so the record's
 * buffer must outlive the zone.
 */
#pragma once

#include "Bank/PCM/MultiSampleKeyZoneBase.h"

namespace ZarnSampleBank {
struct KeyZoneRecord;
} // namespace ZarnSampleBank

namespace Quorvane {

// A key zone of a SampleBankFlat: reads its KeyZoneRecord in place.
class MultiSampleKeyZoneFlat final : public MultiSampleKeyZoneBase {
public:
    MultiSampleKeyZoneFlat() = default;
    ~MultiSampleKeyZoneFlat() override;

    // Construction of the bank only.
    void Set(const ZarnSampleBank::KeyZoneRecord* record, SampleBase* sample);
    const ZarnSampleBank::KeyZoneRecord* GetRecord() const { return mRecord; }

    int GetFineTuneTenthCents() const override;
    int GetRootKey() const override;
    int GetBottomKey() const override;
    int GetTopKey() const override;
    bool GetZoneSwitch() const override;
    std::pair<float, float> GetLevelOffsets() const override;
    int GetExtraValue0() const override;
    int GetExtraValue1() const override;
    int GetExtraValue2() const override;
    int GetExtraValue3() const override;
    int GetExtraValue4() const override;
    int GetExtraValue5() const override;
    int GetExtraValue6() const override;
    int GetChannelSelect() const override;
    bool HasExtraValues() const override;
    SampleBase* GetSample() const override { return mSample; }

private:
    // Null until Set; points into the bank's index buffer and is not deleted here.
    const ZarnSampleBank::KeyZoneRecord* mRecord = nullptr;
    // Handed over by Set and returned as it is; the zone does not delete it.
    SampleBase* mSample = nullptr;
};

} // namespace Quorvane
