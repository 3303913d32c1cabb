#pragma once

#include "Database/DatabaseSelectorParameterDescriptor.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane {

// "Sound List Item": the descriptor of a sound list's slots, a row-id
// selector over programs and performances, undo allowed.
//
// One shared instance: the first slot built creates it (GetShared); it is
// deleted at shutdown unless deleted earlier, and a slot built after that
// creates a new one. Slots hold a plain pointer to it, so no slot may
// outlive the shutdown deletion.
class SoundListItemParameterDescriptor final : public DatabaseSelectorParameterDescriptor,
                                               public DeletedAtShutdown {
public:
    // The shared instance, created on first use. Any thread.
    static SoundListItemParameterDescriptor* GetShared();

    SoundListItemParameterDescriptor();
    // Clears the shared pointer when this is the shared instance.
    ~SoundListItemParameterDescriptor() override;
};

} // namespace Quorvane
