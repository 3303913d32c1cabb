#pragma once

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "Storage/ServerObject.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Mixer/BusList.h"
#include "SubRate/Mixer/DirtyFlag.h"
#include "SubRate/Mixer/MixerPerformance.h"
#include "SubRate/Mixer/MixerSignalPorts.h"
#include "SubRate/Mixer/MixerSignalSelector.h"
#include "SubRate/Mixer/PerformanceSignalList.h"

namespace Quorvane::Testing {

// The mixer's ports as the tests want them: by default the one output
// "Main" ("Main Out", also "MASTER" and the empty name) and no input.
class MixerPortsStandIn : public MixerSignalPorts {
public:
    struct Port {
        std::string name;
        std::string displayName;
        std::vector<std::string> aliases;  // upper case
    };

    MixerPortsStandIn() : outputs{{"Main", "Main Out", {"MASTER", ""}}} {}

    int GetNumAudioOutputs() const override { return static_cast<int>(outputs.size()); }
    std::string GetAudioOutputName(int i) const override { return outputs.at(static_cast<std::size_t>(i)).name; }
    std::string GetAudioOutputDisplayName(int i) const override
    {
        return outputs.at(static_cast<std::size_t>(i)).displayName;
    }
    bool AudioOutputHasAlias(int i, const std::string& upper) const override
    {
        return HasAlias(outputs.at(static_cast<std::size_t>(i)), upper);
    }
    int GetNumAudioInputs() const override { return static_cast<int>(inputs.size()); }
    std::string GetAudioInputName(int i) const override { return inputs.at(static_cast<std::size_t>(i)).name; }
    std::string GetAudioInputDisplayName(int i) const override
    {
        return inputs.at(static_cast<std::size_t>(i)).displayName;
    }
    bool AudioInputHasAlias(int i, const std::string& upper) const override
    {
        return HasAlias(inputs.at(static_cast<std::size_t>(i)), upper);
    }

    std::vector<Port> outputs;
    std::vector<Port> inputs;

private:
    static bool HasAlias(const Port& port, const std::string& upper)
    {
        return std::find(port.aliases.begin(), port.aliases.end(), upper) != port.aliases.end();
    }
};

// "Type" of a track stand-in: 0 "Off", 1 "Instrument", 2 "Aux".
inline BasicParameterDescriptor& TrackTypeDescriptorStandIn()
{
    static BasicParameterDescriptor descriptor("Track Type Stand-In", 0, 2, nullptr,
                                               ParameterDescriptor::NUMERIC_INT, nullptr, false);
    return descriptor;
}

// A track of the tests' own: "Type", "Name", a concrete track object that
// stays the same whatever the type, and the mixer channel slot it sounds in
// (-1: silent). Like a performance's track, it makes the selectors that
// select it forget it when it is destroyed.
class TrackStandIn : public ServerObject, public MixerTrack {
public:
    explicit TrackStandIn(const char* name) : ServerObject(name), concrete("Concrete Track")
    {
        AddParameter(&type, "Type", &TrackTypeDescriptorStandIn(), ParameterValue(std::int32_t{0}));
        auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
        AddParameter(&trackName, "Name", &shared.nameString, ParameterValue(""));
    }
    ~TrackStandIn() override
    {
        for (MixerSignalSelector* selector : users)
            selector->ForgetTargetUserList();
        users.clear();
    }

    const char* GetTrackObjectName() override { return GetName(); }
    Object* GetTypeParameter() override { return &type; }
    Object* GetNameParameter() override { return &trackName; }
    Object* GetConcreteTrack() override { return &concrete; }
    int GetSoundingChannelSlot() override { return channelSlot; }
    MixerSignalUserList& GetSelectorUserList() override { return users; }

    void SetType(int value) { type.SetValue(ParameterValue(std::int32_t{value}), DIRECT); }
    void SetTrackName(const char* text) { trackName.SetValue(ParameterValue(text), DIRECT); }

    IntParameter type;
    StringParameter trackName;
    ServerObject concrete;
    int channelSlot = -1;
    MixerSignalUserList users;
};

// Creates tracks of "Type" Off, or of the types queued in `createTypes`
// (one taken per new track), so that tracks can be added with their types.
class TrackListStandIn : public PerformanceSignalList<TrackStandIn, 4> {
public:
    TrackListStandIn() : PerformanceSignalList("Tracks") {}
    Object* CreateChild(int index) override
    {
        auto* track = new TrackStandIn(GetDynamicChildName(index));
        if (!createTypes.empty()) {
            track->SetType(createTypes.front());
            createTypes.erase(createTypes.begin());
        }
        return track;
    }

    std::vector<int> createTypes;
};

// A performance of the tests' own, with real track and bus lists: "Tracks"
// and "Buses" are its children, so the list notices reach the selectors as
// they would from a performance.
class MixerPerformanceStandIn : public ServerObject, public MixerPerformance, public FixedCostFreer {
public:
    MixerPerformanceStandIn() : ServerObject("Performance")
    {
        AddChildObject(&tracks);
        AddChildObject(&buses);
    }
    ~MixerPerformanceStandIn() override
    {
        if (tracks.GetNumChildren() > 0)
            tracks.DeleteChildObject(0, tracks.GetNumChildren(), DIRECT);
        if (buses.GetNumChildren() > 0)
            buses.DeleteChildObject(0, buses.GetNumChildren(), DIRECT);
    }

    int GetNumTracks() override { return tracks.GetSignalCount(); }
    MixerTrack* GetTrack(int index) override { return tracks.GetSignal(index); }
    void AddTrackListListener(PerformanceSignalListListener* l) override { tracks.AddSignalListListener(l); }
    void RemoveTrackListListener(PerformanceSignalListListener* l) override { tracks.RemoveSignalListListener(l); }
    int GetNumBuses() override { return buses.GetSignalCount(); }
    Bus* GetBus(int index) override { return buses.GetSignal(index); }
    void AddBusListListener(PerformanceSignalListListener* l) override { buses.AddSignalListListener(l); }
    void RemoveBusListListener(PerformanceSignalListListener* l) override { buses.RemoveSignalListListener(l); }
    int GetPerformanceSlot() override { return performanceSlot; }
    int GetInsertEffectCount() override { return insertEffectCount; }
    DirtyFlag& GetRoutingDirtyFlag() override { return dirtyFlag; }
    FixedCostFreer* GetFixedCostFreer() override { return this; }
    bool ReportActivationFailure(Object* owner, const char* message) override
    {
        reports.emplace_back(owner, message);
        return true;
    }
    void FreeFixedCost(int effectSlots) override { freedSlots += effectSlots; }

    TrackStandIn& Track(int index) { return *tracks.GetSignal(index); }
    Bus& BusAt(int index) { return *buses.GetSignal(index); }
    // Inserts tracks of the given types at `index` in one list change.
    void InsertTracks(int index, std::initializer_list<int> types)
    {
        tracks.createTypes.assign(types.begin(), types.end());
        tracks.CreateChildObject(index, static_cast<int>(types.size()), DIRECT);
        tracks.createTypes.clear();
    }
    void AddTracks(std::initializer_list<int> types) { InsertTracks(tracks.GetNumChildren(), types); }
    // Appends buses with the given names.
    void AddBuses(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const int index = buses.GetNumChildren();
            buses.CreateChildObject(index, 1, DIRECT);
            BusAt(index).GetNameParameter().SetValue(ParameterValue(name), DIRECT);
        }
    }

    TrackListStandIn tracks;
    BusList buses;
    DirtyFlag dirtyFlag;
    int performanceSlot = 0;
    int insertEffectCount = 0;
    int freedSlots = 0;
    std::vector<std::pair<Object*, std::string>> reports;
};

} // namespace Quorvane::Testing
