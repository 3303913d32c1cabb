/*
 * Gives tests a ready engine context, mixer and unnamed performance, with helpers that fill the
 * tree and read it back. The helpers write with Object::DIRECT, so test setup stays out of the
 * undo record. The members are built in declaration order, each relying on those before it, while
 * SetUp and TearDown connect and disconnect the undo lookup.
 */
#pragma once

// A performance as the root of its own tree, in an engine context whose
// mixer has the output "Main" (also called "Master") and one input "Line".

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Bank/AuxTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Bank/Performance.h"
#include "Engine/Context/Context.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Mixer/AudioInput.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/OutputBusSelector.h"

namespace Quorvane::Testing {

inline ParameterValue IntValue(int value)
{
    return ParameterValue(std::int32_t{value});
}

inline ParameterValue TextValue(const std::string& text)
{
    return ParameterValue(text);
}

// The names of an object's children, in order.
inline std::vector<std::string> ChildNamesOf(Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

class PerformanceTestRig : public testing::Test {
protected:
    // Static because it runs while the fixture's members are still being initialised. The count
    // check keeps a mixer that already has an input from getting a second one.
    static Mixer& MixerWithInput(Context& context)
    {
        Mixer& mixer = Mixer::Install(context);
        if (mixer.GetInputs().GetCount() == 0)
            mixer.GetInputs().Append(
                std::make_unique<AudioInput>("Line", "Line In", std::vector<std::string>{"L", "R"}));
        return mixer;
    }

    // The finder is set for UndoableAction as a whole and works on a raw pointer to this tree, so
    // TearDown clears it before the performance is destroyed.
    void SetUp() override { UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(performance.get())); }
    void TearDown() override
    {
        UndoableAction::SetObjectFinder(nullptr);
        performance->SetActive(false);
    }

    // Appends tracks of the given kinds (not recorded).
    static void AddTracks(Performance& target, const std::vector<TrackType>& types)
    {
        TrackList& tracks = target.GetTracks();
        // Read before the new tracks exist: with two tracks present and three types given, the
        // loop sets indices 2, 3 and 4 and leaves 0 and 1 alone.
        const int first = tracks.GetNumChildren();
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(tracks.CreateChildObject(-1, static_cast<int>(types.size()), Object::DIRECT),
                  static_cast<int>(types.size()));
        for (std::size_t i = 0; i < types.size(); ++i)
            tracks.GetTrack(first + static_cast<int>(i))
                ->GetTypeParameter()
                ->SetValue(IntValue(static_cast<int>(types[i])), Object::DIRECT);
    }

    // Appends buses with these names (not recorded).
    static void AddBuses(Performance& target, const std::vector<std::string>& names)
    {
        BusList& buses = target.GetBuses();
        const int first = buses.GetNumChildren();
        ASSERT_EQ(buses.CreateChildObject(-1, static_cast<int>(names.size()), Object::DIRECT),
                  static_cast<int>(names.size()));
        for (std::size_t i = 0; i < names.size(); ++i)
            buses.GetSignal(first + static_cast<int>(i))
                ->GetNameParameter()
                .SetValue(TextValue(names[i]), Object::DIRECT);
    }

    template <class T>
    static T& TrackAs(Performance& target, int index)
    {
        auto* track = dynamic_cast<T*>(target.GetTracks().GetTrack(index)->GetTrack());
        EXPECT_NE(track, nullptr) << index;
        return *track;
    }

    static void RouteTo(OutputBusSelector& selector, int group, int index)
    {
        // A route is stored as one integer composed from the position, here with its third field
        // 0; RouteOf decomposes it again.
        selector.SetValue(IntValue(selector.ComposeValue(SignalPosition{group, index, 0})), Object::DIRECT);
    }
    static SignalPosition RouteOf(OutputBusSelector& selector)
    {
        return selector.DecomposeValue(selector.GetIntValue());
    }

    // Keep this order: the context must be installed before the mixer and the performance are
    // made, and destruction runs in reverse, so the performance goes first.
    Context context;
    Context::ScopedInstall install{&context};
    Mixer& mixer = MixerWithInput(context);
    // Unnamed, so that paths start at it ("|Buses").
    std::unique_ptr<Performance> performance = std::make_unique<Performance>("");
};

} // namespace Quorvane::Testing
