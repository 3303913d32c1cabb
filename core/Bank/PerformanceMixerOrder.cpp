/*
 * Works out in which order a performance's sounding tracks are mixed, so that a track feeding
 * another comes before it, and hands that order to the mixer. BuildGraph turns sounding data and
 * buses into vertices and the selectors' chosen targets into edges; Sort then searches that graph
 * depth first and sets aside the edges that close a loop. BuildActiveMixerChannelList drives these
 * steps, refills the mixer's chain for the performance's slot and publishes the selectors behind
 * the loops. The getters read what the last Sort left, so they come after it.
 */
#include "Bank/PerformanceMixerOrder.h"

#include <algorithm>
#include <cstddef>

#include "Bank/DynamicTrack.h"
#include "Bank/Performance.h"
#include "Bank/ServerNoticePublisher.h"
#include "Bank/SoundingTrackData.h"
#include "Bank/Track.h"
#include "Bank/TrackDataList.h"
#include "SubRate/Mixer/InsertEffectGroup.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerSignalSelector.h"
#include "SubRate/Mixer/TrackEffectRack.h"

namespace Quorvane {

namespace {

// White is not reached yet, Grey is still on the search's stack, Black has had all its outgoing
// edges looked at.
enum class Colour : unsigned char { White, Grey, Black };

} // namespace

// ----- The graph -----

void PerformanceMixerOrder::Clear()
{
    mVertices.clear();
    mEdges.clear();
    mOrder.clear();
    mFeedbackEdges.clear();
}

int PerformanceMixerOrder::AddSoundingDataVertex(SoundingTrackData* data)
{
    mVertices.push_back(Vertex{false, data, -1});
    return static_cast<int>(mVertices.size()) - 1;
}

int PerformanceMixerOrder::AddBusVertex(int busIndex)
{
    mVertices.push_back(Vertex{true, nullptr, busIndex});
    return static_cast<int>(mVertices.size()) - 1;
}

// Null is turned away first, since a target track may have no current sounding data to look up.
int PerformanceMixerOrder::FindDataVertex(const SoundingTrackData* data) const
{
    if (data == nullptr)
        return kNoVertex;
    for (std::size_t i = 0; i < mVertices.size(); ++i) {
        if (!mVertices[i].isBus && mVertices[i].data == data)
            return static_cast<int>(i);
    }
    return kNoVertex;
}

int PerformanceMixerOrder::FindBusVertex(int busIndex) const
{
    if (busIndex < 0)
        return kNoVertex;
    for (std::size_t i = 0; i < mVertices.size(); ++i) {
        if (mVertices[i].isBus && mVertices[i].busIndex == busIndex)
            return static_cast<int>(i);
    }
    return kNoVertex;
}

// An edge with an end outside the vertex list is dropped, which lets callers pass on the result of
// a lookup unchecked. Both ends must therefore be added before the edge.
void PerformanceMixerOrder::AddEdge(int from, int to, ServerObject* selector)
{
    const int count = static_cast<int>(mVertices.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    mEdges.push_back(Edge{from, to, selector});
}

// Reversed finishing order of a depth-first search: a vertex finishes after everything it feeds,
// so reversing puts it in front. Say A is added before B, B feeds a bus and A's side chain reads
// that bus. A finishes first, then B by way of the bus, so `finished` is A, B and the order
// becomes B, A.
void PerformanceMixerOrder::Sort()
{
    mOrder.clear();
    mFeedbackEdges.clear();
    const std::size_t count = mVertices.size();

    // The edges leaving each vertex, in the order they were added.
    std::vector<std::vector<int>> outgoing(count);
    for (std::size_t e = 0; e < mEdges.size(); ++e)
        outgoing[static_cast<std::size_t>(mEdges[e].from)].push_back(static_cast<int>(e));

    std::vector<Colour> colour(count, Colour::White);
    // The search's own stack: (vertex, next outgoing edge to look at).
    std::vector<std::pair<int, std::size_t>> stack;
    std::vector<int> finished;  // sounding-data vertices in finishing order
    for (std::size_t root = 0; root < count; ++root) {
        if (colour[root] != Colour::White)
            continue;
        colour[root] = Colour::Grey;
        stack.emplace_back(static_cast<int>(root), 0);
        while (!stack.empty()) {
            // These refer into the stack's top element, and pushing may move the stack's storage.
            // So `next` is advanced before the push, and neither is used again until the loop
            // takes the new top.
            auto& [vertex, next] = stack.back();
            const std::vector<int>& edges = outgoing[static_cast<std::size_t>(vertex)];
            if (next < edges.size()) {
                const int edge = edges[next++];
                const int to = mEdges[static_cast<std::size_t>(edge)].to;
                switch (colour[static_cast<std::size_t>(to)]) {
                case Colour::White:
                    colour[static_cast<std::size_t>(to)] = Colour::Grey;
                    stack.emplace_back(to, 0);
                    break;
                case Colour::Grey:
                    // The edge closes a loop: left out of the order.
                    mFeedbackEdges.push_back(edge);
                    break;
                // The target finished earlier, so the reversal already places it behind this
                // vertex.
                case Colour::Black:
                    break;
                }
                continue;
            }
            colour[static_cast<std::size_t>(vertex)] = Colour::Black;
            // Buses carry the order from one track to another but take no place in it themselves.
            if (!mVertices[static_cast<std::size_t>(vertex)].isBus)
                finished.push_back(vertex);
            stack.pop_back();
        }
    }
    // Each finished data went to the front of the order.
    mOrder.assign(finished.rbegin(), finished.rend());
}

std::vector<SoundingTrackData*> PerformanceMixerOrder::GetOrderedData() const
{
    std::vector<SoundingTrackData*> data;
    data.reserve(mOrder.size());
    for (const int vertex : mOrder)
        data.push_back(mVertices[static_cast<std::size_t>(vertex)].data);
    return data;
}

// Each selector is listed once, in the order its first loop was found. Several edges can share
// one, because a track's current and older data leave through the same output and sends.
std::vector<ServerObject*> PerformanceMixerOrder::GetFeedbackSelectors() const
{
    std::vector<ServerObject*> selectors;
    for (const int edge : mFeedbackEdges) {
        ServerObject* selector = mEdges[static_cast<std::size_t>(edge)].selector;
        if (selector != nullptr && std::find(selectors.begin(), selectors.end(), selector) == selectors.end())
            selectors.push_back(selector);
    }
    return selectors;
}

// ----- The selectors' targets -----

int PerformanceMixerOrder::GetSelectedBus(const MixerSignalSelector& selector)
{
    const MixerSignalSelector::BusSourceGroup* buses = selector.GetBusSourceGroup();
    if (buses == nullptr)
        return -1;
    // The index counts only if the selected value lies in the bus group; a selection in another
    // group gives -1.
    const SignalPosition position = selector.DecomposeValue(selector.GetSelectedValue());
    return position.group == buses->GetGroupNumber() ? position.index : -1;
}

int PerformanceMixerOrder::GetSelectedTrack(const MixerSignalSelector& selector)
{
    return selector.GetAuxTrackIndex(selector.DecomposeValue(selector.GetSelectedValue()));
}

// The current data comes first, then the older data still held by the track; empty if there is
// neither.
std::vector<SoundingTrackData*> PerformanceMixerOrder::GetSoundingData(Track& track)
{
    std::vector<SoundingTrackData*> data;
    if (SoundingTrackData* current = track.GetCurrentSoundingData())
        data.push_back(current);
    const TrackDataList& older = track.GetOlderSoundingData();
    for (int i = 0; i < older.GetCount(); ++i) {
        if (SoundingTrackData* old = older.Get(i))
            data.push_back(old);
    }
    return data;
}

// ----- Building from a performance -----

void PerformanceMixerOrder::BuildGraph(Performance& performance)
{
    Clear();
    PerformanceTrackList& tracks = performance.GetTracks();
    const int trackCount = tracks.GetSignalCount();
    for (int t = 0; t < trackCount; ++t) {
        DynamicTrack* dynamicTrack = tracks.GetTrack(t);
        Track* track = dynamicTrack != nullptr ? dynamicTrack->GetTrack() : nullptr;
        if (track == nullptr)
            continue;
        for (SoundingTrackData* data : GetSoundingData(*track))
            AddSoundingDataVertex(data);
    }
    // Every bus gets a vertex, fed or not, numbered after all the sounding data.
    const int busCount = performance.GetNumBuses();
    for (int b = 0; b < busCount; ++b)
        AddBusVertex(b);

    // Edges need a second pass: a track may feed one that comes later in the list, whose vertex
    // would not exist yet in the first.
    for (int t = 0; t < trackCount; ++t) {
        DynamicTrack* dynamicTrack = tracks.GetTrack(t);
        Track* track = dynamicTrack != nullptr ? dynamicTrack->GetTrack() : nullptr;
        if (track == nullptr)
            continue;
        for (SoundingTrackData* data : GetSoundingData(*track))
            AddDataEdges(performance, *data, *track);
    }
}

// Side chains come from the data's own effect rack, but output and sends from the track, so older
// data gets the same outgoing edges as the current one.
void PerformanceMixerOrder::AddDataEdges(Performance& performance, SoundingTrackData& data, Track& track)
{
    const int vertex = FindDataVertex(&data);

    // Side chains read buses: bus -> data.
    if (TrackEffectRack* rack = data.GetEffectRack()) {
        for (MixerSignalSelector* selector : rack->GetInsertEffects().GetSelectors()) {
            // A side chain that selects no bus finds no vertex here, and AddEdge drops it.
            if (selector != nullptr)
                AddEdge(FindBusVertex(GetSelectedBus(*selector)), vertex, selector);
        }
    }

    // The output and the sends feed buses and aux tracks: data -> target.
    auto addPath = [&](Track::OutputPath* path) {
        if (path == nullptr)
            return;
        OutputBusSelector& selector = path->GetBus();
        const int bus = GetSelectedBus(selector);
        if (bus >= 0) {
            AddEdge(vertex, FindBusVertex(bus), &selector);
            return;
        }
        // Reached only when no bus is selected; a negative index means the path feeds no aux track
        // either.
        const int targetIndex = GetSelectedTrack(selector);
        if (targetIndex < 0)
            return;
        DynamicTrack* target = performance.GetTracks().GetTrack(targetIndex);
        Track* targetTrack = target != nullptr ? target->GetTrack() : nullptr;
        // Only the target's current data receives the edge; its older data is not ordered after
        // this source.
        if (targetTrack != nullptr)
            AddEdge(vertex, FindDataVertex(targetTrack->GetCurrentSoundingData()), &selector);
    };
    addPath(&track.GetOutput());
    Track::SendList& sends = track.GetSends();
    for (int i = 0; i < sends.GetNumChildren(); ++i)
        addPath(sends.GetSend(i));
}

// Returns the IDs of the selectors that close a loop, empty if there are none. The chain is left
// alone when the context has no mixer, but the notice is published and the IDs returned all the
// same.
std::vector<std::int64_t> BuildActiveMixerChannelList(Performance& performance)
{
    PerformanceMixerOrder order;
    order.BuildGraph(performance);
    order.Sort();
    const std::vector<SoundingTrackData*> ordered = order.GetOrderedData();

    Context& context = performance.ServerObject::GetContext();
    if (Mixer* mixer = Mixer::Find(context)) {
        // The audio side reads the list while it runs the mixer: it changes
        // between two passes only. Nothing here allocates.
        context.GetSubrateTransactionFifo().ExecuteAndWait([&performance, &ordered, mixer] {
            // `ordered` is a local captured by reference, which relies on the call waiting until
            // this has run.
            const int slot = performance.GetPerformanceSlot();
            mixer->ClearChannelChain(slot);
            for (SoundingTrackData* data : ordered) {
                // Data that is not running or has no track slot still took part in the sort, so it
                // can order others, but it has no channel to append.
                if (data->IsRunning() && data->GetTrackSlot() != SoundingTrackData::kNoTrackSlot)
                    mixer->AppendChannelToChain(slot, data->GetTrackSlot());
            }
        });
    }

    std::vector<std::int64_t> ids;
    for (ServerObject* selector : order.GetFeedbackSelectors())
        ids.push_back(static_cast<std::int64_t>(selector->GetID()));
    // Published even with an empty list, so a receiver also learns that no loop is left.
    ServerNoticePublisher::PublishPerformanceMixerFeedback(
        context, static_cast<std::int64_t>(performance.ServerObject::GetID()), ids);
    return ids;
}

} // namespace Quorvane
