#pragma once

#include "Bank/AudioTrackBase.h"
#include "Bank/AuxTrack.pb.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// The aux track: stored as the message AuxTrack, written in the order
// `common` (without `solo`), `modulator`, `effect_rack`,
// `mixer_midi_control`; read modulators first, then `common`, the rack and
// the MIDI control (each from its defaults when absent).
class AuxTrack : public TypedStorableObjectBase<ZarnProtocolMessage::AuxTrack, AudioTrackBase> {
public:
    explicit AuxTrack(DynamicTrack* owner, const char* name = "Object");

    const char* GetStorageTypeName() override { return "AuxTrack"; }
    void Store(Message& message) const override;
    void Recall(const Message& message) override;
};

} // namespace Quorvane
