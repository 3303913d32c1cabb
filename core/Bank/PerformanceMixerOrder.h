#pragma once

#include <cstdint>
#include <vector>

namespace Quorvane {

class MixerSignalSelector;
class Performance;
class ServerObject;
class SoundingTrackData;
class Track;

// The order in which the mixer runs the channels of one sounding
// performance, taken from the routing graph of its tracks and buses.
//
// Vertices, in this order: for each track in list order its current sounding
// data (when it has one), then each of its older sounding data; then one
// vertex per bus, by bus index. Edges follow the signal from source to
// destination and carry the selector that made them, added for each track in
// list order and each of its sounding data (current first, then older):
//   1. every side-chain input selector of the data's effect rack that selects
//      bus b: bus b -> the data;
//   2. the "Bus" selector of the track's "Output" and of each of its "Sends":
//      bus b gives the data -> bus b, track t the data -> the current
//      sounding data of track t;
//   3. a selector whose target has no vertex adds no edge.
// A depth-first search visits the vertices in vertex order and follows the
// edges in the order they were added. An edge into a vertex whose descendants
// are being visited closes a loop: it is a feedback edge, recorded and not
// followed. A finished sounding-data vertex goes to the front of the order,
// so every data comes before the data and buses it feeds; buses are not in
// the order.
//
// The graph is built anew for each rebuild and lives on the control side.
class PerformanceMixerOrder {
public:
    static constexpr int kNoVertex = -1;

    struct Vertex {
        bool isBus = false;
        // The data of a sounding-data vertex (null for a bus).
        SoundingTrackData* data = nullptr;
        // The bus index of a bus vertex; -1 for a sounding-data vertex.
        int busIndex = -1;
    };

    struct Edge {
        int from = kNoVertex;
        int to = kNoVertex;
        // The selector whose routing made the edge.
        ServerObject* selector = nullptr;
    };

    // ----- The graph. -----

    void Clear();
    // The new vertex's index.
    int AddSoundingDataVertex(SoundingTrackData* data);
    int AddBusVertex(int busIndex);
    // kNoVertex when the data or bus has no vertex (null data: none).
    int FindDataVertex(const SoundingTrackData* data) const;
    int FindBusVertex(int busIndex) const;
    // An edge with an end of kNoVertex (or out of range) is not added.
    void AddEdge(int from, int to, ServerObject* selector);

    // The vertices and edges of `performance`'s tracks and buses, as above.
    // Control side, under the object-tree lock.
    void BuildGraph(Performance& performance);

    // The depth-first search: the order list and the feedback edges.
    void Sort();

    const std::vector<Vertex>& GetVertices() const { return mVertices; }
    const std::vector<Edge>& GetEdges() const { return mEdges; }
    // Sounding-data vertices in signal order (after Sort).
    const std::vector<int>& GetOrder() const { return mOrder; }
    // The sounding data of GetOrder().
    std::vector<SoundingTrackData*> GetOrderedData() const;
    // Indexes into GetEdges() of the feedback edges, in the order found.
    const std::vector<int>& GetFeedbackEdges() const { return mFeedbackEdges; }
    // The selectors of the feedback edges, each once, in the order found.
    std::vector<ServerObject*> GetFeedbackSelectors() const;

    // ----- The selectors' targets (control side). -----

    // The bus index that `selector`'s value selects, or -1.
    static int GetSelectedBus(const MixerSignalSelector& selector);
    // The track index that `selector`'s value selects, or -1.
    static int GetSelectedTrack(const MixerSignalSelector& selector);
    // The sounding data of `track`: its current data first (when it has
    // one), then its older ones.
    static std::vector<SoundingTrackData*> GetSoundingData(Track& track);

private:
    void AddDataEdges(Performance& performance, SoundingTrackData& data, Track& track);

    std::vector<Vertex> mVertices;
    std::vector<Edge> mEdges;
    std::vector<int> mOrder;
    std::vector<int> mFeedbackEdges;
};

// Rebuilds the performance's active mixer channel list: the graph and its
// order as above; then, on the sub-rate side and waiting for it (the
// sub-rate transaction fifo), the mixer's channel list of the performance's
// sounding slot is cleared and the mixer channel of every sounding data of
// the order whose activation is running (RUNNING or DEACTIVATION_PENDING) is
// appended; then the selectors of the feedback edges are published as one
// `performance_mixer_feedback` notice (also with none) when a notice
// publisher is installed and publishing.
//
// Called on the control side with the object-tree write lock held, once per
// burst of routing changes: the sounding-track manager's timer calls it when
// the performance's mixer-order flag (GetRoutingDirtyFlag) was set. Without a
// mixer in the context nothing is installed. Returns the object ids of the
// feedback selectors.
std::vector<std::int64_t> BuildActiveMixerChannelList(Performance& performance);

} // namespace Quorvane
