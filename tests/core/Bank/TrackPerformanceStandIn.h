#pragma once

#include <string>
#include <vector>

#include "Bank/TrackList.h"
#include "Bank/TrackPerformance.h"
#include "Storage/ServerObject.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Fx/FixedCostFreer.h"
#include "SubRate/Mixer/BusList.h"
#include "SubRate/Mixer/DirtyFlag.h"
#include "SubRate/Mixer/MixerPerformance.h"

namespace Quorvane::Testing {

// A performance of the track tests' own: a real "Tracks" list of dynamic
// tracks and a real "Buses" list, an undo manager that records edits (the
// performance counts as active), a settable solo flag and global MIDI
// channel, and insert effects outside the tracks (the audio outputs'
// racks) added to the tracks' own. It is the root of its tree: the undo
// actions find objects by their full paths from it.
class TrackPerformanceStandIn : public ServerObject, public MixerPerformance, public TrackPerformance {
public:
    TrackPerformanceStandIn() : ServerObject(""), tracks(this)
    {
        AddChildObject(&tracks);
        AddChildObject(&buses);
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(this));
    }
    ~TrackPerformanceStandIn() override
    {
        UndoableAction::SetObjectFinder(nullptr);
        if (tracks.GetNumChildren() > 0)
            tracks.DeleteChildObject(0, tracks.GetNumChildren(), DIRECT);
        if (buses.GetNumChildren() > 0)
            buses.DeleteChildObject(0, buses.GetNumChildren(), DIRECT);
    }

    UndoManagerBase* GetUndoManager() override { return &undo; }
    bool IsPerformanceActive() override { return true; }

    int GetNumTracks() override { return tracks.GetSignalCount(); }
    MixerTrack* GetTrack(int index) override { return tracks.GetSignal(index); }
    void AddTrackListListener(PerformanceSignalListListener* l) override { tracks.AddSignalListListener(l); }
    void RemoveTrackListListener(PerformanceSignalListListener* l) override { tracks.RemoveSignalListListener(l); }
    int GetNumBuses() override { return buses.GetSignalCount(); }
    Bus* GetBus(int index) override { return buses.GetSignal(index); }
    void AddBusListListener(PerformanceSignalListListener* l) override { buses.AddSignalListListener(l); }
    void RemoveBusListListener(PerformanceSignalListListener* l) override { buses.RemoveSignalListListener(l); }
    int GetPerformanceSlot() override { return 0; }
    int GetInsertEffectCount() override { return outputInsertEffects + tracks.GetTotalInsertEffects(); }
    DirtyFlag& GetRoutingDirtyFlag() override { return dirtyFlag; }
    FixedCostFreer* GetFixedCostFreer() override { return nullptr; }
    bool ReportActivationFailure(Object* owner, const char* message) override { return true; }

    bool IsSoloActive() override { return soloActive; }
    int GetGlobalMidiChannel() override { return globalChannel; }
    bool IsSounding() override { return sounding; }
    void AllNotesOff(const MidiInputDevice* source, int channel) override { allNotesOffChannels.push_back(channel); }
    void RemoveTrackNotes(const Track* track) override { ++removedTrackNotes; }

    // Adds tracks of the given types at the end, each type set directly.
    void AddTracks(std::initializer_list<TrackType> types)
    {
        for (TrackType type : types) {
            const int index = tracks.GetNumChildren();
            tracks.CreateChildObject(index, 1, DIRECT);
            Type(index).SetValue(ParameterValue(std::int32_t{static_cast<int>(type)}), DIRECT);
        }
    }
    DynamicTrack& TrackAt(int index) { return *tracks.GetTrack(index); }
    Object& Type(int index) { return TrackAt(index).GetTrackTypeParameter(); }
    std::string NameOf(int index)
    {
        const ParameterValue name = TrackAt(index).GetTrackNameParameter().GetValue();
        return name.IsString() ? name.GetString() : "";
    }
    // A user edit in a transaction of its own.
    void Edit(Object& object, const ParameterValue& value)
    {
        undo.BeginNewTransaction("edit");
        object.SetValue(value, EDIT);
    }

    TrackList tracks;
    BusList buses;
    UndoManager undo{1000, 0};
    DirtyFlag dirtyFlag;
    int outputInsertEffects = 0;
    bool soloActive = false;
    int globalChannel = 0;
    bool sounding = false;
    // The channels of the all-notes-off calls, in order.
    std::vector<int> allNotesOffChannels;
    int removedTrackNotes = 0;
};

} // namespace Quorvane::Testing
