/*
 * Converts an insert-effect group to and from message entries, with each slot reading or writing
 * its own; reading replaces whatever the group held.
 */
#include "SubRate/Mixer/EffectRackStorage.h"

#include "SubRate/Mixer/InsertEffectGroup.h"

namespace Quorvane {
namespace EffectRackStorage {

void WriteInsertEffects(InsertEffectGroup& group, ZarnProtocolMessage::TrackEffectRack& message)
{
    const int count = group.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (DynamicInsertEffect* slot = group.GetSlot(i))
            slot->Store(*message.add_effect());
    }
}

void ReadInsertEffects(InsertEffectGroup& group, const ZarnProtocolMessage::TrackEffectRack& message)
{
    const int existing = group.GetNumChildren();
    if (existing > 0)
        group.DeleteChildObject(0, existing, Object::DIRECT);
    const int entries = message.effect_size();
    if (entries <= 0)
        return;
    // The group may create fewer slots than there are entries: with 3 entries and 2 created,
    // entries 0 and 1 are recalled and entry 2 is dropped.
    const int created = group.CreateChildObject(-1, entries, Object::DIRECT);
    for (int i = 0; i < created && i < entries; ++i) {
        if (DynamicInsertEffect* slot = group.GetSlot(i))
            slot->Recall(message.effect(i));
    }
}

} // namespace EffectRackStorage
} // namespace Quorvane
