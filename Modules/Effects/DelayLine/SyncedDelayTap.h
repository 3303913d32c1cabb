#pragma once

#include "Parameter/IntParameter.h"

namespace Quorvane {

// One tap of a tempo-syncable delay: its time in milliseconds and its
// level, and the note length and multiplier that give its time while the
// delay follows a tempo. Its stored form is the tap message every such
// delay has (`delay_time_sec`, `level_db`, `base_note`, `times`).
struct SyncedDelayTap {
    IntParameter delayTime;
    IntParameter level;
    IntParameter baseNote;
    IntParameter times;

    template <class Message>
    void Store(Message& message)
    {
        delayTime.StoreValue(*message.mutable_delay_time_sec());
        level.StoreValue(*message.mutable_level_db());
        baseNote.StoreValue(*message.mutable_base_note());
        times.StoreValue(*message.mutable_times());
    }

    template <class Message>
    void Recall(const Message& message)
    {
        delayTime.RecallValue(message.delay_time_sec());
        level.RecallValue(message.level_db());
        baseNote.RecallValue(message.base_note());
        times.RecallValue(message.times());
    }
};

} // namespace Quorvane
