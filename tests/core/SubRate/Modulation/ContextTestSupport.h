#pragma once

// Contexts for the tests of sources, contexts and selectors: a context
// answering one modulator range (slots with a given number of outputs) and
// fixed extra sources, like the modulator owners and programs do.

#include <map>
#include <vector>

#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"
#include "SubRate/Modulation/ModulationSourceUserList.h"

namespace Quorvane::Testing {

// Outputs 0 .. outputs - 1 read value + output / 8; keeps its users.
class SlotSource : public ModulationSource {
public:
    SlotSource(const char* name, float value, int outputs = 4, int category = CATEGORY_OTHER)
        : ModulationSource(name), value(value), outputs(outputs), category(category)
    {
    }
    Float4 GetValue(const ModulationSourceData&, int outputIndex) const override
    {
        return Float4(value + 0.125f * static_cast<float>(outputIndex));
    }
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < outputs; }
    std::string GetName(int sourceId) const override
    {
        return std::string(ModulationSource::GetName()) + " " + std::to_string((sourceId + 1) % 4);
    }
    int GetCategory() const override { return category; }
    void AttachSelector(ModulationSourceSelector& selector) override
    {
        ++attached;
        users.Link(selector.GetUserLink());
    }
    void DetachSelector(ModulationSourceSelector& selector) override
    {
        ++detached;
        ModulationSourceUserList::Unlink(selector.GetUserLink());
    }

    float value;
    int outputs;
    int category;
    int attached = 0;
    int detached = 0;
    ModulationSourceUserList users;
};

// A context with a modulator range (4 ids per slot) and single extra ids.
class RangeContext : public ModulationContext {
public:
    RangeContext(ModulationContext* fallback, const char* source, const char* target, int firstId, int lastId,
                 bool voice = false)
        : ModulationContext(fallback, source, target), firstId(firstId), lastId(lastId), voice(voice)
    {
    }

    ServerObject* GetOwnerObject() const override { return owner; }
    bool IsVoiceContext() const override { return voice; }
    int GetLastSourceId() const override { return lastSourceId > 0 ? lastSourceId : ModulationContext::GetLastSourceId(); }
    ModulationSource* FindModulationSource(int id) const override
    {
        if (auto it = extras.find(id); it != extras.end())
            return it->second;
        if (id < firstId || id > lastId)
            return nullptr;
        const auto slot = static_cast<std::size_t>((id - firstId) / 4);
        if (slot >= slots.size() || slots[slot] == nullptr)
            return nullptr;
        return slots[slot]->HasOutput((id + 1) % 4) ? slots[slot] : nullptr;
    }

    int firstId;
    int lastId;
    bool voice;
    int lastSourceId = 0;
    ServerObject* owner = nullptr;
    std::vector<ModulationSource*> slots;
    std::map<int, ModulationSource*> extras;
};

} // namespace Quorvane::Testing
