#pragma once

#include "Bank/TrackEffectRack.pb.h"

namespace Quorvane {

class InsertEffectGroup;

// The insert-effect part of an effect rack's stored form, shared by the
// output channels' racks and the tracks' racks.
//
// Threads: control side under the object-tree lock.
namespace EffectRackStorage {

// Appends one `effect` entry per insert effect, in rack order, each written
// by its slot.
void WriteInsertEffects(InsertEffectGroup& group, ZarnProtocolMessage::TrackEffectRack& message);
// Deletes every insert effect (without undo), creates as many as the message
// has entries (the group creates at most what its limits allow: the first
// entries win) and lets created slot n read entry n.
void ReadInsertEffects(InsertEffectGroup& group, const ZarnProtocolMessage::TrackEffectRack& message);

} // namespace EffectRackStorage

} // namespace Quorvane
