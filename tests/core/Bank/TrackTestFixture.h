#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bank/AuxTrack.h"
#include "Bank/DynamicTrack.h"
#include "Bank/InstrumentTrack.h"
#include "Engine/Context/Context.h"
#include "SubRate/Mixer/MixerSignalPorts.h"
#include "TestSupport/MixerPerformanceStandIn.h"
#include "core/Bank/TrackPerformanceStandIn.h"

namespace Quorvane::Testing {

inline ParameterValue IntParameterValue(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The names of an object's children, in order.
inline std::vector<std::string> ChildNames(Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

// The integer value of the child at `path` below `object` ("Output|Volume").
inline int IntAt(Object& object, const std::string& path)
{
    Object* child = object.FindObjectByPath(path.c_str());
    EXPECT_NE(child, nullptr) << path;
    return child != nullptr ? child->GetValue().GetAsInt() : -9999;
}

// An engine context with the mixer's one output "Main" and a performance of
// the tests' own (the root of its tree).
class TrackTest : public testing::Test {
protected:
    struct PortsInstall {
        PortsInstall(Context& context, MixerPortsStandIn& ports) : context(context)
        {
            MixerSignalPorts::Install(context, &ports);
        }
        ~PortsInstall() { MixerSignalPorts::Install(context, nullptr); }
        Context& context;
    };

    // The track at `index` as its concrete kind.
    template <class T>
    T& As(int index)
    {
        auto* track = dynamic_cast<T*>(performance.TrackAt(index).GetTrack());
        EXPECT_NE(track, nullptr) << index;
        return *track;
    }
    // Selects the aux track at list position `auxPosition` among the aux
    // entries of `bus`.
    static void RouteToAux(OutputBusSelector& bus, int auxPosition)
    {
        bus.SetValue(
            IntParameterValue(bus.ComposeValue(SignalPosition{OutputBusSelector::kAuxTrackGroup, auxPosition, 0})),
            Object::DIRECT);
    }
    // The track index that `bus` feeds, or -1 when it feeds no track.
    static int FedTrack(OutputBusSelector& bus) { return bus.GetAuxTrackIndex(bus.DecomposeValue(bus.GetIntValue())); }

    Context context;
    Context::ScopedInstall install{&context};
    MixerPortsStandIn ports;
    PortsInstall portsInstall{context, ports};
    TrackPerformanceStandIn performance;
};

} // namespace Quorvane::Testing
