#pragma once

// A small tree for the modulator tests: a root with an undo manager, a
// program whose context is a modulator owner (ids 447 to 574, "Program"),
// selectors that route to its slots, channel data with a stand-in owner,
// settable sources, and test models for the types whose models come later.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/IntValue.h"
#include "Engine/Context/Context.h"
#include "Storage/ServerObject.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Components/Modulator/CommonModulatorList.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Components/Modulator/ModulatorFactory.h"
#include "SubRate/Components/Modulator/ModulatorBaseSubRateParams.h"
#include "SubRate/Modulation/ChannelOwnerData.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationSourceSelector.h"

namespace Quorvane::Testing {

inline std::array<float, 4> LanesOf4(Float4 value)
{
    std::array<float, 4> lanes;
    value.Store(lanes.data());
    return lanes;
}

// A source whose four lanes the test sets (output 0 only).
class SettableSource : public ModulationSource {
public:
    SettableSource() : ModulationSource("Settable") {}
    Float4 GetValue(const ModulationSourceData&, int) const override { return Float4::Load(lanes.data()); }
    bool IsAvailable(const ModulationSourceData&) const override { return available; }
    void Set(float all) { lanes = {all, all, all, all}; }

    std::array<float, 4> lanes{0.0f, 0.0f, 0.0f, 0.0f};
    bool available = true;
};

// A context that answers settable sources at ids 447 (and 451, 455, ...):
// source k at 447 + 4k.
class SettableContext : public ModulationContext {
public:
    SettableContext() : ModulationContext(nullptr, "Modulation Source Test", "Modulation Target Test") {}
    ModulationSource* FindModulationSource(int id) const override
    {
        const int k = (id - 447) / 4;
        if (id < 447 || (id - 447) % 4 != 0 || k >= static_cast<int>(sources.size()))
            return nullptr;
        return const_cast<SettableSource*>(&sources[k]);
    }
    std::array<SettableSource, 4> sources;
};

// A model for a type whose real model is not built yet: `outputs` outputs,
// a fixed cost; each step adds 1 to every output's lane 0..3 value in the
// mask (output k starts at k), each restart zeroes the lane.
class TestModel : public ModulatorBase {
public:
    TestModel(ModulationContext* context, int stepInterval, const char* type, int outputs, std::uint32_t cost)
        : ModulatorBase(type, context, stepInterval), mType(type), mOutputs(outputs), mCost(cost)
    {
    }

    ModulatorBaseSubRateParams* CreateSubRateParams(void* memory) override
    {
        ++created;
        return ConstructSubRateParams<PlainModulatorSubRateParams>(memory);
    }
    const char* GetTypeName() const override { return mType; }
    int GetSourceCategory() const override { return 2; }
    void ProcessSubRate(const ModulationSourceData&, ModulatorBaseSubRateParams& params, Float4 laneMask) override
    {
        ++steps;
        for (int output = 0; output < mOutputs; ++output)
            params.SetValue(output, params.GetValue(output) + And(laneMask, Float4(1.0f)));
    }
    bool HasOutput(int index) const override { return index >= 0 && index < mOutputs; }
    const char* GetOutputName(int index) const override
    {
        static const char* const names[] = {" A", " B", " C", " D"};
        return mOutputs > 1 ? names[index & 3] : "";
    }
    std::uint32_t GetFixedCost() const override { return mCost; }
    void RestartLane(const ModulationSourceData&, ModulatorBaseSubRateParams& params, int lane) override
    {
        ++restarts;
        if (sLog != nullptr)
            sLog->push_back(mType);
        params.ClearLaneOutputs(lane);
        for (int output = 0; output < mOutputs; ++output)
            params.outputs[output].value[lane] = static_cast<float>(output);
    }

    int steps = 0;
    int restarts = 0;
    int created = 0;
    // When set, every restart appends the type text (tests only; allocates).
    static inline std::vector<std::string>* sLog = nullptr;

private:
    const char* mType;
    int mOutputs;
    std::uint32_t mCost;
};

// Installs test models for "LFO" (type 1: one output, cost 500) and "Vector
// EG" (type 9: four outputs, cost 700) while it lives.
class TestModelsInstalled {
public:
    TestModelsInstalled()
    {
        RegisterModulatorModel(1, [](ModulationContext* c, int n, bool) -> ModulatorBase* {
            return new TestModel(c, n, "LFO", 1, 500);
        });
        RegisterModulatorModel(9, [](ModulationContext* c, int n, bool) -> ModulatorBase* {
            return new TestModel(c, n, "Vector EG", 4, 700);
        });
    }
    ~TestModelsInstalled()
    {
        RegisterModulatorModel(1, nullptr);
        RegisterModulatorModel(9, nullptr);
    }
};

// The root: an active performance with an undo manager.
class ModulatorTestRoot : public ServerObject {
public:
    using ServerObject::ServerObject;
    UndoManagerBase* GetUndoManager() override { return manager; }
    bool IsPerformanceActive() override { return true; }
    UndoManagerBase* manager = nullptr;
};

// A tree object with a modulation context.
class ContextHolder : public ServerObject {
public:
    explicit ContextHolder(const char* name) : ServerObject(name) {}
    ModulationContext* GetModulationContext() override { return context; }
    ModulationContext* context = nullptr;
};

// The channel owner stand-in: active or not, with or without a tree object,
// recording the failures reported to it.
class TestChannelOwner : public ChannelOwnerData {
public:
    ServerObject* GetOwnerObject() const override { return object; }
    bool IsActive() const override { return active; }
    void ReportActivationFailure(const char* message) override { failures.emplace_back(message); }

    ServerObject* object = nullptr;
    bool active = true;
    std::vector<std::string> failures;
};

using ProgramModulators = DynamicModulatorOwner<CommonModulatorList>;

// Root "" with "Program" (the owner's context) holding "Modulators" and
// "Targets" (selectors "A", "B", "C" on the owner's context).
class ModulatorTreeTest : public testing::Test {
protected:
    ModulatorTreeTest()
    {
        root.manager = &manager;
        root.AddChildObject(&program);
        program.context = &owner;
        program.AddChildObject(&owner.GetModulators());
        program.AddChildObject(&targets);
        targets.AddChildObject(&a);
        targets.AddChildObject(&b);
        targets.AddChildObject(&c);
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
        channel.owner = &channelOwner;
        channelOwner.object = &program;
        mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 100000);
    }
    ~ModulatorTreeTest() override
    {
        UndoableAction::SetObjectFinder(nullptr);
        program.RemoveChildObjects(0, program.GetNumChildren(), false);
    }

    CommonModulatorList& List() { return owner.GetModulators(); }
    DynamicCommonModulator& Slot(int index) { return *List().GetTypedSlot(index); }
    void AddSlots(int count) { List().CreateChildObject(-1, count, Object::DIRECT); }
    // The id of output `output` of slot `slot`.
    static int Id(int slot, int output) { return 447 + 4 * slot + output; }
    // A user edit in a transaction of its own.
    void Edit(Object& object, int value)
    {
        manager.BeginNewTransaction("edit");
        object.SetValue(Int(value), Object::EDIT);
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    TestModelsInstalled mModels;
    UndoManager manager{1000, 0};
    ProgramModulators owner{nullptr, "Modulation Source Program", "Modulation Target Program", 447, 574, "Program"};
    ModulatorTestRoot root{""};
    ContextHolder program{"Program"};
    ServerObject targets{"Targets"};
    ModulationSourceSelector a{"A", &owner, -1};
    ModulationSourceSelector b{"B", &owner, -1};
    ModulationSourceSelector c{"C", &owner, -1};
    ChannelValues channel;
    TestChannelOwner channelOwner;
};

} // namespace Quorvane::Testing
