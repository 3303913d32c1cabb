#pragma once

#include "Parameter/IntParameter.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.pb.h"
#include "SubRate/Components/Modulator/KeyTrack/KeyTrackCurve.h"
#include "SubRate/Components/Modulator/ModulatorBase.h"

namespace Quorvane {

// The key track model: the pitch of each lane's key through a curve of four
// straight segments (KeyTrackCurve) as output 0, recomputed at lane start
// and in every step. No trigger, no time behaviour, no lane state.
//
// Children, in order: "Low Slope" (-100), "Low Key" (36), "Low-Mid Slope"
// (-100), "Mid Key" (60), "Mid-High Slope" (100), "High Key" (84), "High
// Slope" (100); slopes on "KeyTrack Slope", keys on "Non-Modulatable
// Standard Midi Key", none modulatable. The defaults give (key - 60) / 60.
// The keys keep Low <= Mid <= High: a proposed key beyond a neighbour
// becomes that neighbour. An infinite Low-Mid Slope disables Low Key and
// Low Slope, an infinite Mid-High Slope High Key and High Slope.
//
// Type text "Key Track", category KeyTrack, fixed cost 400; stored as the
// KeyTrack message.
//
// Threads: parameters are edited on the control side under the object-tree
// lock; ProcessSubRate and RestartLane read their values without locks and
// allocate nothing.
class KeyTrack : public TypedStorableObjectBase<ZarnProtocolMessage::KeyTrack, ModulatorBase> {
public:
    KeyTrack(ModulationContext* context, int stepInterval);

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override;
    const char* GetTypeName() const override { return "Key Track"; }
    int GetSourceCategory() const override { return kSourceCategoryKeyTrack; }
    // Lanes of the mask get the curve at their current key, the others 0;
    // the companion is 0 everywhere.
    void ProcessSubRate(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, Float4 laneMask) override;
    std::uint32_t GetFixedCost() const override { return 400; }
    void RestartLane(const ModulationSourceData& data, ModulatorBaseSubRateParams& params, int lane) override;

    // Keeps the key order and follows the infinite slopes' enablement.
    void HandleChildValueAboutToChange(Object* child, ParameterValue& value) override;

    void WriteToModulatorMessage(ZarnProtocolMessage::Modulator& message) override;
    void ReadFromModulatorMessage(const ZarnProtocolMessage::Modulator& message) override;

    // The stored form: all seven fields. Reading sets the keys in an order
    // the key order cannot distort, then the slopes; absent fields read 0.
    void WriteToMessage(ZarnProtocolMessage::KeyTrack& message);
    void ReadFromMessage(const ZarnProtocolMessage::KeyTrack& message);
    void Store(ZarnProtocolMessage::KeyTrack& message) const override;
    void Recall(const ZarnProtocolMessage::KeyTrack& message) override;

    // The curve of the current parameter values.
    KeyTrackCurve GetCurve() const;

    IntParameter& GetLowSlope() { return mLowSlope; }
    IntParameter& GetLowKey() { return mLowKey; }
    IntParameter& GetLowMidSlope() { return mLowMidSlope; }
    IntParameter& GetMidKey() { return mMidKey; }
    IntParameter& GetMidHighSlope() { return mMidHighSlope; }
    IntParameter& GetHighKey() { return mHighKey; }
    IntParameter& GetHighSlope() { return mHighSlope; }

private:
    IntParameter mLowSlope;
    IntParameter mLowKey;
    IntParameter mLowMidSlope;
    IntParameter mMidKey;
    IntParameter mMidHighSlope;
    IntParameter mHighKey;
    IntParameter mHighSlope;
};

} // namespace Quorvane
