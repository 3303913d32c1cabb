#pragma once

// A small modulation tree for the tests of modulations, the matrix and
// macros: a performance-like root with an undo manager, a modulation
// context with its own matrix and fixed test sources, and owners whose
// parameters find that context.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/Modulation.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationMatrix.h"

namespace Quorvane::Testing {

inline std::array<float, 4> Lanes(Float4 value)
{
    std::array<float, 4> lanes;
    value.Store(lanes.data());
    return lanes;
}

// A source with fixed outputs and second vectors.
class FixedSource : public ModulationSource {
public:
    explicit FixedSource(float value, float second = 0.0f, bool withPair = false)
        : ModulationSource("Fixed"), value(value), second(second), withPair(withPair)
    {
    }
    Float4 GetValue(const ModulationSourceData&, int outputIndex) const override
    {
        return Float4(value + 0.125f * static_cast<float>(outputIndex));
    }
    ModulationValuePair GetValuePair(const ModulationSourceData& data, int outputIndex) const override
    {
        if (!withPair)
            return ModulationSource::GetValuePair(data, outputIndex);
        return {GetValue(data, outputIndex), Float4(second)};
    }
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < 4; }

    float value;
    float second;
    bool withPair;
};

// A context whose own sources are the ones registered by the test (above
// 311 each first id with its four outputs), owning its matrix.
class TestContext : public ModulationContext {
public:
    TestContext(ModulationContext* fallback, const char* source, const char* target, ServerObject* owner)
        : ModulationContext(fallback, source, target), owner(owner)
    {
        SetModulationMatrix(&matrix);
    }
    ~TestContext() override { SetModulationMatrix(nullptr); }

    ServerObject* GetOwnerObject() const override { return owner; }
    ModulationSource* FindModulationSource(int id) const override
    {
        for (const auto& [first, source] : sources) {
            const bool hit = first <= 311 ? id == first
                                          : id >= first && id < first + 4 && source->HasOutput((id + 1) % 4);
            if (hit)
                return source;
        }
        return nullptr;
    }

    ServerObject* owner;
    ModulationMatrix matrix{"Modulation Matrix"};
    std::map<int, ModulationSource*> sources;
};

// A tree object that answers a modulation context for everything below it.
class ContextOwner : public ServerObject {
public:
    explicit ContextOwner(const char* name) : ServerObject(name) {}
    ModulationContext* GetModulationContext() override { return context != nullptr ? context : ServerObject::GetModulationContext(); }
    ModulationContext* context = nullptr;
};

// The root: an active performance with an undo manager.
class TestRoot : public ServerObject {
public:
    using ServerObject::ServerObject;
    UndoManagerBase* GetUndoManager() override { return manager; }
    bool IsPerformanceActive() override { return true; }
    UndoManagerBase* manager = nullptr;
};

// Intensity descriptors follow their targets' ranges: a target a..b has
// intensities a - b .. b - a and the scale 1 / max(|a|, |b|).
inline std::unique_ptr<BasicParameterDescriptor> MakeTarget(const char* name, int minimum, int maximum,
                                                           bool modulatable = true)
{
    return std::make_unique<BasicParameterDescriptor>(name, minimum, maximum, nullptr,
                                                      ParameterDescriptor::NUMERIC_INT, nullptr, modulatable);
}

// Context, root "" with the context owner "Program" below it, and an undo
// manager the actions find their objects through. The modulation factory is
// installed for the whole test program (ModulationFactoryEnvironment).
class ModulationTreeTest : public testing::Test {
protected:
    ModulationTreeTest()
    {
        root.manager = &manager;
        root.AddChildObject(&root.matrixHolder);
        root.matrixHolder.AddChildObject(&context.matrix);
        root.AddChildObject(&program);
        program.context = &context;
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
    }
    ~ModulationTreeTest() override { UndoableAction::SetObjectFinder(nullptr); }
    // The parameters, with their modulations, whose selectors hold the
    // sources they name, go while the sources that a derived fixture keeps
    // as its own members still exist (they go before this base's members).
    void TearDown() override { mParameters.clear(); }

    // A parameter of the program, on a descriptor of the given range.
    IntParameter& AddParameter(const char* name, int minimum, int maximum, bool modulatable = true)
    {
        mDescriptors.push_back(MakeTarget(name, minimum, maximum, modulatable));
        mParameters.push_back(std::make_unique<IntParameter>());
        IntParameter& parameter = *mParameters.back();
        program.AddParameter(&parameter, name, mDescriptors.back().get(), ParameterValue(std::int32_t{0}));
        return parameter;
    }
    Modulation& AddModulation(IntParameter& parameter)
    {
        parameter.CreateChildObject(-1, 1, Object::DIRECT);
        return *dynamic_cast<Modulation*>(parameter.GetChildObject(parameter.GetNumChildren() - 1));
    }

    struct Root : TestRoot {
        using TestRoot::TestRoot;
        ServerObject matrixHolder{"Matrices"};
    };

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    UndoManager manager{1000, 0};
    Root root{""};
    ContextOwner program{"Program"};
    TestContext context{nullptr, "Modulation Source Program", "Modulation Target Program", &program};
    ChannelValues channel;
    std::vector<std::unique_ptr<BasicParameterDescriptor>> mDescriptors;
    std::vector<std::unique_ptr<IntParameter>> mParameters;
};

} // namespace Quorvane::Testing
