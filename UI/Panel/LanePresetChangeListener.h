#pragma once

#include "Storage/ServerObjectListener.h"

namespace Quorvane {

// Watches a lane whose preset may be replaced: the lane's object replaced by
// another stored record (ObjectDatabaseIdChanged) and a child of it replaced
// (ChildChanged) each call LanePresetChanged once. The sequencer section's
// listener and the modulation page's derive from it.
class LanePresetChangeListener : public ServerObjectListener {
public:
    virtual void LanePresetChanged() = 0;

    void ObjectDatabaseIdChanged(Object* object) override { LanePresetChanged(); }
    void ChildChanged(Object* parent, int index, Object* child) override { LanePresetChanged(); }
};

} // namespace Quorvane
