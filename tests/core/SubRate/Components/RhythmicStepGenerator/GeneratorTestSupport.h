#pragma once

// Value lanes of the generator tests: one test lane class for every kind,
// entered in the lane factory, that counts the lane operations it receives
// and logs the kinds in the order the generator visits them.

#include <array>
#include <cstdint>
#include <string>

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneFactory.h"
#include "SubRate/Components/RhythmicStepGenerator/ValueLaneTypeParameterDescriptor.h"

namespace Quorvane::Testing {

// The name prefixes of the lane kinds (3 .. 11; 0 .. 2 hold a volume lane).
inline const char* LanePrefix(int type)
{
    static constexpr const char* kPrefixes[kLaneTypeCount] = {
        "Volume Lane ",   "Volume Lane ",         "Volume Lane ",         "Sample Lane ",
        "Pitch Lane ",    "Step Sequence Lane ",  "Vector EG Lane ",      "Volume Lane ",
        "Gate Lane ",     "Shape Lane ",          "Fixed Mod Pitch Lane ", "Fixed Mod Step Sequence Lane ",
    };
    return type >= 0 && type < kLaneTypeCount ? kPrefixes[type] : "";
}

// Kinds in the order of their ProcessBlock calls, without allocating.
struct VisitLog {
    std::array<int, 256> kinds{};
    int count = 0;
    void Add(int kind)
    {
        if (count < static_cast<int>(kinds.size()))
            kinds[static_cast<std::size_t>(count++)] = kind;
    }
    void Clear() { count = 0; }
};

inline VisitLog& ProcessLog()
{
    static VisitLog log;
    return log;
}

class TestValueLane : public RhythmicStepGeneratorLaneBase {
public:
    TestValueLane(int kind, int stateIndex, bool loopOnly)
        : RhythmicStepGeneratorLaneBase("Object", stateIndex, loopOnly), kind(kind)
    {
    }

    std::string GetLaneName() const override { return LanePrefix(kind); }
    void ResetSequence(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&) override { ++resets; }
    int StartLane(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&, bool restart,
                  int handedOn) override
    {
        ++starts;
        lastRestart = restart;
        return handedOn + 1;
    }
    void CopyFromMaster(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&) override { ++copies; }
    void ProcessBlock(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&) override
    {
        ++blocks;
        ProcessLog().Add(kind);
    }
    void SetCurrentStep(const ModulationSourceData*, int, RhythmicStepGeneratorSubRateParams&, int step) override
    {
        currentStep = step;
    }

    const int kind;
    int resets = 0;
    int starts = 0;
    int copies = 0;
    int blocks = 0;
    int currentStep = -1;
    bool lastRestart = false;
};

template <int Kind>
RhythmicStepGeneratorLaneBase* CreateTestLane(int stateIndex, bool loopOnly)
{
    return new TestValueLane(Kind, stateIndex, loopOnly);
}

// Enters the test lanes for kinds 3 .. 11; the Gate lane answers a gate of
// `gatePercent`. The destructor puts the built-in kinds back.
class TestLaneKinds {
public:
    explicit TestLaneKinds(int gatePercent = 37)
    {
        sGatePercent = gatePercent;
        Set<3>();
        Set<4>();
        Set<5>();
        Set<6>();
        Set<7>();
        Set<8>();
        Set<9>();
        Set<10>();
        Set<11>();
        RhythmicStepGeneratorLaneKind gate = RhythmicStepGeneratorLaneFactory::GetKind(8);
        gate.getGatePercent = [](RhythmicStepGeneratorLaneBase&, const ModulationSourceData*, int,
                                 RhythmicStepGeneratorSubRateParams&) { return sGatePercent; };
        RhythmicStepGeneratorLaneFactory::SetKind(8, gate);
    }
    ~TestLaneKinds() { RhythmicStepGeneratorLaneFactory::ResetKinds(); }
    TestLaneKinds(const TestLaneKinds&) = delete;
    TestLaneKinds& operator=(const TestLaneKinds&) = delete;

private:
    template <int Kind>
    static void Set()
    {
        RhythmicStepGeneratorLaneKind kind;
        kind.create = &CreateTestLane<Kind>;
        RhythmicStepGeneratorLaneFactory::SetKind(Kind, kind);
    }
    static inline int sGatePercent = 100;
};

} // namespace Quorvane::Testing
