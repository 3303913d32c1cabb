/*
 * Provides an object with a single integer parameter that can be stored to and recalled from a
 * file like a preset, so randomizer tests can tell by its level which file was loaded. Database
 * loads take another path: they leave the level alone and only log the row and change type.
 */
#pragma once

// Small stand-ins for what the randomizer loads and nudges: a storable
// object with one "Level" (0 to 100), whose database loads and paused
// tasks are recorded.

#include <cstdint>
#include <functional>
#include <vector>

#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterValue.pb.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane::Testing {

inline BasicParameterDescriptor& RandomizerLevelDescriptor()
{
    // Built on first use and then shared by all PresetLevel objects, so the pointer handed to
    // AddParameter stays valid for as long as they live.
    static BasicParameterDescriptor descriptor{
        "Randomizer Test Level", 0, 100, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, false};
    return descriptor;
}

class PresetLevel : public TypedStorableObjectBase<ZarnProtocolMessage::IntParameter, ServerObject> {
public:
    explicit PresetLevel(const char* name = "Preset") : TypedStorableObjectBase(name)
    {
        AddParameter(&level, "Level", &RandomizerLevelDescriptor(), ParameterValue(std::int32_t{50}));
    }

    void Store(ZarnProtocolMessage::IntParameter& message) const override
    {
        // StoreValue is called on a non-const parameter, while Store itself has to be const.
        const_cast<IntParameter&>(level).StoreValue(message);
    }
    void Recall(const ZarnProtocolMessage::IntParameter& message) override { level.RecallValue(message); }
    bool CopyFromDatabase(std::int64_t rowId, ChangeType changeType) override
    {
        loadedRows.push_back(rowId);
        loadChangeTypes.push_back(changeType);
        return true;
    }
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override
    {
        // The task runs at once on the caller's thread, so it has finished when this returns.
        ++pausedTasks;
        task();
    }

    int Level() { return level.GetValue().GetAsInt(); }
    void SetLevel(int value) { level.SetValue(ParameterValue(std::int32_t{value}), DIRECT); }

    IntParameter level;
    std::vector<std::int64_t> loadedRows;
    std::vector<int> loadChangeTypes;
    int pausedTasks = 0;
};

} // namespace Quorvane::Testing
