#pragma once

#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceFlat.h"

namespace ZarnSampleBank {
struct SampleRecord;
} // namespace ZarnSampleBank

namespace Quorvane {

class SampleBankBase;

// A sample of a SampleBankFlat: reads its SampleRecord in place. A sample
// with its own data embeds the source over its PcmDataRecord; a sample that
// links to another plays that one's data, the end of its link chain being
// resolved once with the bank.
class SampleFlat final : public SampleBase {
public:
    SampleFlat() = default;
    ~SampleFlat() override;

    // Construction of the bank only, in two steps: the record, then the
    // linked sample (null for a sample with its own data) and the sample at
    // the end of the chain.
    void Set(SampleBankBase* bank, const ZarnSampleBank::SampleRecord* record);
    void SetLinks(SampleFlat* linked, SampleFlat* dataSample);

    const ZarnSampleBank::SampleRecord* GetRecord() const { return mRecord; }
    SampleFlat* GetLinkedSample() const { return mLinked; }
    // The sample's own source (without a record for a linked sample).
    SampleDataSourceFlat& GetOwnDataSource() { return mDataSource; }

    bool HasLinkedSample() const override { return mLinked != nullptr; }
    SampleDataSourceBase* GetDataSource() const override;
    // False for a sample without frames or without data at the end of its
    // links.
    bool IsAvailable() const override;
    int GetLoopTuneTenthCents() const override;
    bool IsLoopOff() const override;
    bool IsReversed() const override;
    bool HasGainBoost() const override;
    bool GetOption14() const override;
    std::uint32_t GetStartOffset(int choice) const override;
    std::int64_t GetLastFrame() const override;
    std::uint32_t GetLoopStart() const override;
    std::int64_t GetReverseStartFrame() const override;
    std::uint32_t GetReverseEndFrame() const override;
    void GetStartDecoderState(int choice, int channel, int& a, int& b) const override;

private:
    const ZarnSampleBank::SampleRecord* mRecord = nullptr;
    // mutable: the data source's start-cache operations change it while the
    // sample stays read-only.
    mutable SampleDataSourceFlat mDataSource;
    SampleFlat* mLinked = nullptr;
    SampleDataSourceFlat* mResolvedSource = nullptr;
};

} // namespace Quorvane
