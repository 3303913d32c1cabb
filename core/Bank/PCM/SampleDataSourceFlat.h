#pragma once

#include "Bank/PCM/SampleDataSourceBase.h"

namespace ZarnSampleBank {
struct PcmDataRecord;
} // namespace ZarnSampleBank

namespace Quorvane {

class SampleBankBase;

// The data source of a sample of a SampleBankFlat: reads its PcmDataRecord
// in place in the bank's index buffer. Without a record (a sample that links
// to another) every accessor answers the field defaults.
//
// Copying gives a source over the same record without start caches.
class SampleDataSourceFlat final : public SampleDataSourceBase {
public:
    SampleDataSourceFlat() = default;
    SampleDataSourceFlat(const SampleDataSourceFlat& other);
    SampleDataSourceFlat& operator=(const SampleDataSourceFlat&) = delete;
    ~SampleDataSourceFlat() override;

    // Construction of the bank only.
    void Set(SampleBankBase* bank, const ZarnSampleBank::PcmDataRecord* record);
    const ZarnSampleBank::PcmDataRecord* GetRecord() const { return mRecord; }

    int GetFileIndex() const override;
    std::uint32_t GetDataOffset() const override;
    std::uint32_t GetValueA() const override;
    std::uint8_t GetChannelCount() const override;
    int GetBytesPerSample() const override;
    std::int32_t GetPitchOffset16() const override;
    bool IsEncoded() const override;
    void GetChannelDecoderState(int channel, int& a, int& b) const override;
    float GetChannelGain(int channel) const override;

    SampleBankBase* GetBank() const override { return mBank; }
    std::string GetPcmFilePath() const override;
    int GetPcmFileHandle() override;
    int GetOpenPcmFileHandle() const override;
    std::uint16_t GetSampleWordMask() const override;

protected:
    int GetStartCacheRangeCount() const override;
    void GetStartCacheRange(int i, std::int32_t& first, std::int32_t& last,
                            std::uint32_t& preloadOffset) const override;

private:
    SampleBankBase* mBank = nullptr;
    const ZarnSampleBank::PcmDataRecord* mRecord = nullptr;
};

} // namespace Quorvane
