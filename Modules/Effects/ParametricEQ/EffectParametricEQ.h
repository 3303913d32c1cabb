#pragma once

#include <array>
#include <cstdint>

#include "Effects/ParametricEQ/ParametricEQEffect.pb.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "SubRate/Fx/EffectUnit.h"

namespace Quorvane {

class BandTypeParameterDescriptor;

// The Parametric EQ: an input trim and four bands in series. Bands 2 and 3
// are peaking bands; band 1 is a peaking band, a low shelf or a low cut,
// band 4 a peaking band, a high shelf or a high cut. Children: "Enable",
// "Wet/Dry" (unipolar, 100, linear law), "Input Trim", "Band 1" .. "Band 4".
//
// Each band keeps the last design it made (kind, frequency, Q or 0, and the
// prewarp or section), so a block that changes only a gain reuses it. The
// caches are written by whoever computes coefficients, which is only ever
// the sub-rate side: the block computation, and ComputeBandCoefficients,
// which the product layer reaches through the sub-rate transaction fifo (a
// debug build asserts it).
//
// Stored as ZarnProtocolMessage::ParametricEQEffect with one band entry per
// band; a band without an entry is reset and switched off.
class EffectParametricEQ : public Effect<ZarnProtocolMessage::ParametricEQEffect> {
public:
    static constexpr int kBandCount = 4;
    using BandMessage = ZarnProtocolMessage::ParametricEQEffect_Band;
    using BandSections = std::array<SecondOrderCoefficients, kBandCount>;

    // One band: "Enable" ("Bool Modulatable", on), "Type" (bands 1 and 4
    // only), "Frequency" (20..20000 Hz), "Q" (tenths, 5..100, 10), "Gain"
    // (tenths of a dB, -180..180, 0). "Type" and "Frequency" are enabled
    // with "Enable"; "Q" only for a peaking band, "Gain" for all but a cut.
    class BandBase : public ServerObject {
    public:
        // What the cache holds.
        enum Kind : int { kPeaking = 0, kShelving = 1, kCut = 2 };

        // `typeDescriptor` null: no "Type".
        BandBase(const char* name, int defaultFrequency, int defaultType,
                 const BandTypeParameterDescriptor* typeDescriptor);

        virtual SecondOrderCoefficients ComputeShelvingCoefficients(const ModulationSourceData* voices) = 0;
        virtual SecondOrderCoefficients ComputeCutCoefficients(const ModulationSourceData* voices) = 0;

        // The band's section for this block: identity while "Enable" reads 0,
        // else by "Type" (1 shelving, 2 cut, otherwise peaking).
        SecondOrderCoefficients ComputeCoefficients(const ModulationSourceData* voices);

        void HandleChildValueChanged(Object* child, ChangeType changeType) override;

        void Store(BandMessage& message);
        void Recall(const BandMessage& message);
        // Off, default type and frequency, Q 1.0, 0 dB, no modulations.
        void ResetToDefaults();

        bool HasType() const { return mHasType; }
        BoolParameter& GetEnable() { return mEnable; }
        IntParameter& GetType() { return mType; }
        IntParameter& GetFrequency() { return mFrequency; }
        IntParameter& GetQ() { return mQ; }
        IntParameter& GetGain() { return mGain; }
        int GetDefaultFrequency() const { return mDefaultFrequency; }
        int GetDefaultType() const { return mDefaultType; }
        // How many designs (prewarps or cut sections) the band has made.
        std::uint32_t GetDesignCount() const { return mDesignCount; }

    protected:
        float ReadFrequency(const ModulationSourceData* voices) const;
        float ReadGain(const ModulationSourceData* voices) const;
        // True when the cache holds `kind` for `frequency` and `second`;
        // otherwise it is marked as holding them and false is returned.
        bool HitCache(Kind kind, float frequency, float second);

        // The design result of the last design.
        PeakingBandPrewarpValues mPeakingPrewarp;
        float mShelfPrewarp = 0.0f;
        SecondOrderCoefficients mCutSection;

    private:
        SecondOrderCoefficients ComputePeakingCoefficients(const ModulationSourceData* voices);
        void UpdateEnablement();

        const int mDefaultFrequency;
        const int mDefaultType;
        const bool mHasType;
        BoolParameter mEnable;
        IntParameter mType;
        IntParameter mFrequency;
        IntParameter mQ;
        IntParameter mGain;
        bool mCacheValid = false;
        Kind mCacheKind = kPeaking;
        float mCacheFrequency = 0.0f;
        float mCacheSecond = 0.0f;
        std::uint32_t mDesignCount = 0;
    };

    // Band 1: "Peaking", "Low Shelving", "Low Cut"; 80 Hz, low shelving.
    class LowMultitypeBand : public BandBase {
    public:
        LowMultitypeBand();
        SecondOrderCoefficients ComputeShelvingCoefficients(const ModulationSourceData* voices) override;
        // A second-order Butterworth high-pass.
        SecondOrderCoefficients ComputeCutCoefficients(const ModulationSourceData* voices) override;
    };

    // Bands 2 and 3: always peaking; shelving and cut give the identity.
    class PeakingBand : public BandBase {
    public:
        PeakingBand(const char* name, int defaultFrequency);
        SecondOrderCoefficients ComputeShelvingCoefficients(const ModulationSourceData* voices) override;
        SecondOrderCoefficients ComputeCutCoefficients(const ModulationSourceData* voices) override;
    };

    // Band 4: "Peaking", "High Shelving", "High Cut"; 10000 Hz, high shelving.
    class HighMultitypeBand : public BandBase {
    public:
        HighMultitypeBand();
        SecondOrderCoefficients ComputeShelvingCoefficients(const ModulationSourceData* voices) override;
        // A second-order Butterworth low-pass.
        SecondOrderCoefficients ComputeCutCoefficients(const ModulationSourceData* voices) override;
    };

    explicit EffectParametricEQ(const EffectCreationRecord& record);
    ~EffectParametricEQ() override;

    void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;
    void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) override;

    // The four bands' sections as the block gets them (no trim, no wet/dry).
    // Sub-rate side only: the product layer calls it through the sub-rate
    // transaction fifo.
    BandSections ComputeBandCoefficients(const ModulationSourceData* voices);

    void Store(ZarnProtocolMessage::ParametricEQEffect& message) const override;
    void Recall(const ZarnProtocolMessage::ParametricEQEffect& message) override;

    IntParameter& GetInputTrim() { return mInputTrim; }
    BandBase& GetBand(int index) { return *mBands[static_cast<std::size_t>(index)]; }

    // Whether the calling thread may write the band caches: the sub-rate
    // thread while the effect's engine runs its audio threads, any thread
    // while it does not.
    bool IsOnSubrateSide() const;

private:
    IntParameter mInputTrim;
    LowMultitypeBand mBand1;
    PeakingBand mBand2;
    PeakingBand mBand3;
    HighMultitypeBand mBand4;
    std::array<BandBase*, kBandCount> mBands;
};

} // namespace Quorvane
