#pragma once

#include "Products/Common/MainLib/Randomizer.h"

namespace Quorvane::Tessal8 {

// The tessaloom's randomizer: the common one for four layers, with the
// performance's vector envelope, the performance and program mod knobs and
// each layer's wave sequence with its seven lanes.
//
// Views 5-11 are the lane pools (master, timing, sample, pitch, shape, gate
// and step-sequencer lanes); file kind 7 holds vector-envelope presets.
class Tessal8Randomizer : public CommonProduct::Randomizer {
public:
    // Product scopes (the panel's labels).
    enum ProductScope : int {
        kScopeModKnobs = 16,          // "Mod Knobs"
        kScopePerfModKnobs = 17,      // "Perf Mod Knobs"
        kScopeWaveSequence = 18,      // "Wave Sequence"
        kScopeFirstLane = 19,         // "Master Lane" .. "Step Seq Lane" (19-25)
    };
    static constexpr int kFirstLayerScope = 12;
    static constexpr int kLayerCount = 4;
    static constexpr int kViewCount = 12;
    static constexpr int kFileKindCount = 8;
    static constexpr int kFileVectorEG = 7;
    static constexpr int kLaneCount = 7;
    static constexpr int kFirstLaneView = 5;
    // The factory lane presets that whole-sequence randomizing uses.
    static constexpr const char* kPitchLanePresetUuid = "16534738-cea3-11e9-944c-0023dfdf0b87";
    static constexpr const char* kGateLanePresetUuid = "2ea86c1e-cea3-11e9-b121-0023dfdf0b87";

    // The product's environment: its data-type table, effect slot families
    // and model code, the engine context of the constructing thread, the
    // sound library's database and the file system's root.
    Tessal8Randomizer();
    // With explicit sources (tests); unset fields as in the common class.
    explicit Tessal8Randomizer(Environment environment);

    // The product's environment (what the default constructor uses).
    static Environment MakeProductEnvironment();
    // The lane's path below the wave sequence and its panel label.
    static const char* GetLanePath(int lane);
    static const char* GetLaneLabel(int lane);

    bool IsModKnobScope(int scope) const override;
    bool HandlesScope(int scope) const override;
    int ConvertScope(int rpcScope, int scopeIndex) const override;
    void Randomize(Object* track, int scope) override;
    Object* GetFilterLfoModulator(Object* modulators) override;
    Object* GetFilterEnvelopeModulator(Object* modulators) override;
    Object* GetPitchLfoModulator(Object* modulators) override;
    Object* GetAmpLfoModulator(Object* modulators) override;
    Object* GetPerformanceEffect() override;
    void RandomizePerformance() override;
    void RandomizeLayer(int layer, bool beginTransaction) override;
    void RandomizeProgramSelections(bool withEffects) override;
    void RandomizePitch(Object* track, bool beginTransaction) override;
    void RandomizeAmp(Object* track, bool beginTransaction) override;
    void OnTrackProgramChanged(Object* track) override;

    void RandomizeVectorEG(bool beginTransaction);
    void RandomizePerformanceModKnobs(bool beginTransaction);
    void RandomizeModKnobs(Object* track, bool beginTransaction);
    void RandomizeWaveSequence(Object* track, bool randomizeSpeed, bool beginTransaction);
    void RandomizeWaveSequenceLane(Object* waveSequence, int lane, int view, bool special, bool beginTransaction);

private:
    // The row id of the record with that UUID text; 0 when none.
    std::int64_t FindPresetRow(const char* uuidText) const;
};

} // namespace Quorvane::Tessal8
