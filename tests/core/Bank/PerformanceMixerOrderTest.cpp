/*
 * Checks the order in which a performance's sounding track data are mixed, and which routing
 * selectors close a loop. One group of tests hands small graphs straight to the search and
 * compares the sorted data, feedback edges and feedback selectors. The other builds a real
 * performance with aux tracks and buses, routes outputs, sends and a side chain, and reads the
 * result from the graph, from the mixer's channel chain and from the captured server notices. Its
 * tests create tracks and buses first, then install sounding data, then route, and only then build
 * the graph or the channel list.
 */
#include "Bank/PerformanceMixerOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Bank/AuxTrack.h"
#include "Bank/DynamicTrack.h"
#include "Bank/Performance.h"
#include "Bank/SoundingAudioTrackData.h"
#include "Bank/SstManager.h"
#include "Bank/TrackDataList.h"
#include "Engine/Context/Context.h"
#include "SubRate/Mixer/EffectInputSignalSelector.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/OutputBusSelector.h"
#include "TestSupport/ServerNoticePublisherCapture.h"

namespace Quorvane {
namespace {

using Message = ZarnProtocolMessage::ServerPublishMessage;

// ----- The search on graphs given directly -----

struct GraphCase {
    // Used as the suffix of the generated test's name, so it may hold only letters and digits and
    // must differ between the cases.
    const char* name;
    // The data take the numbers from 0, and the buses continue after them: with 3 data and 2
    // buses, the buses are vertices 3 and 4.
    int dataVertices;
    int busVertices;
    // (from, to, selector number); selector numbers index the case's
    // stand-in selectors.
    std::vector<std::array<int, 3>> edges;
    // The expected order holds data vertices only. Buses pass the search on to their readers but
    // never appear here.
    std::vector<int> order;
    // Indexes into the edge list, in the order the search meets the edges that lead back to a
    // vertex it has not finished yet.
    std::vector<int> feedbackEdges;
    // The selectors of those edges by first appearance, without repeats: feedback edges 1, 3 and 4
    // with selectors 1, 2 and 1 give {1, 2}.
    std::vector<int> feedbackSelectors;
};

// The install is declared after the context it points to, so it is undone before that context is
// destroyed.
class PerformanceMixerOrderGraphTest : public testing::TestWithParam<GraphCase> {
protected:
    Context context;
    Context::ScopedInstall install{&context};
};

// For "SideChainLoop" the search starts at data 0, goes through bus vertex 2 to data 1 and finds
// edge 2 leading back to the unfinished 0. That edge is feedback. Data 1 finishes first and data 0
// is then put in front of it, which gives {0, 1}.
TEST_P(PerformanceMixerOrderGraphTest, OrdersTheDataAndFindsTheLoops)
{
    const GraphCase& c = GetParam();
    std::vector<std::unique_ptr<ServerObject>> selectors;
    for (int i = 0; i < 4; ++i)
        selectors.push_back(std::make_unique<ServerObject>("Bus"));

    PerformanceMixerOrder order;
    // The search needs only vertex numbers, so null data will do. All data must be added before
    // the first bus, or the numbers in the edge lists no longer fit.
    for (int i = 0; i < c.dataVertices; ++i)
        EXPECT_EQ(order.AddSoundingDataVertex(nullptr), i);
    for (int b = 0; b < c.busVertices; ++b)
        EXPECT_EQ(order.AddBusVertex(b), c.dataVertices + b);
    for (const auto& [from, to, selector] : c.edges)
        order.AddEdge(from, to, selectors[static_cast<std::size_t>(selector)].get());
    order.Sort();

    EXPECT_EQ(order.GetOrder(), c.order);
    EXPECT_EQ(order.GetFeedbackEdges(), c.feedbackEdges);
    std::vector<ServerObject*> expected;
    for (const int s : c.feedbackSelectors)
        expected.push_back(selectors[static_cast<std::size_t>(s)].get());
    EXPECT_EQ(order.GetFeedbackSelectors(), expected);
}

// Vertices: data first, then buses (bus b is vertex dataVertices + b).
INSTANTIATE_TEST_SUITE_P(
    Graphs, PerformanceMixerOrderGraphTest,
    testing::Values(
        // Each finished data goes to the front: without edges the later
        // vertices come first.
        GraphCase{"WithoutEdgesTheLastFinishedLeads", 3, 1, {}, {2, 1, 0}, {}, {}},
        // Data 1 feeds data 0: data 1 runs first.
        GraphCase{"AFeederComesFirst", 2, 0, {{1, 0, 0}}, {1, 0}, {}, {}},
        // 0 -> bus 0 -> 1 -> bus 1 -> 2.
        GraphCase{"ThroughBuses", 3, 2, {{0, 3, 0}, {3, 1, 1}, {1, 4, 2}, {4, 2, 3}}, {0, 1, 2}, {}, {}},
        // A -> bus 0, bus 0 -> B (side chain), B -> A: the edge back into A
        // closes the loop.
        GraphCase{"SideChainLoop", 2, 1, {{0, 2, 0}, {2, 1, 1}, {1, 0, 2}}, {0, 1}, {2}, {2}},
        // A data sending into itself.
        GraphCase{"SelfLoop", 1, 0, {{0, 0, 0}}, {0}, {0}, {0}},
        // Two edges of one selector closing loops list it once.
        GraphCase{"OneSelectorTwoLoops", 2, 1, {{0, 2, 0}, {2, 0, 1}, {2, 1, 1}, {1, 2, 2}, {1, 0, 1}},
                  {0, 1}, {1, 3, 4}, {1, 2}},
        // Edges with a missing end are not added.
        GraphCase{"MissingEndsAddNothing", 2, 0, {{-1, 0, 0}, {0, 7, 0}, {1, 0, 1}}, {1, 0}, {}, {}}),
    [](const testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

// The bus is added with index 2 but is the graph's first vertex, so a lookup that mixed up bus
// indexes and vertex numbers would show.
TEST(PerformanceMixerOrderVertexTest, FindsVerticesByDataAndBus)
{
    PerformanceMixerOrder order;
    EXPECT_EQ(order.FindBusVertex(0), PerformanceMixerOrder::kNoVertex);
    const int bus = order.AddBusVertex(2);
    EXPECT_EQ(order.FindBusVertex(2), bus);
    // A negative bus index and null data are answered with kNoVertex, which callers can pass on as
    // a missing end because AddEdge ignores such edges.
    EXPECT_EQ(order.FindBusVertex(-1), PerformanceMixerOrder::kNoVertex);
    EXPECT_EQ(order.FindDataVertex(nullptr), PerformanceMixerOrder::kNoVertex);
    EXPECT_TRUE(order.GetVertices()[static_cast<std::size_t>(bus)].isBus);
}

// ----- A performance's tracks and buses -----

// Aux tracks sounding in performance slot 0 of a mixer with room for them,
// a sounding-track manager without its timer and a notice capture.
class PerformanceMixerOrderTest : public testing::Test {
protected:
    // The mixer budget is sized for the fixed cost of this many sounding tracks. A test that
    // sounds more of them has to raise it.
    static constexpr int kBudgetTracks = 16;

    PerformanceMixerOrderTest()
    {
        context.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER,
                                              std::uint64_t{kBudgetTracks} * SoundingTrackData::kFixedMixerCost);
    }
    // Takes the sounding data off every track while the performance, the mixer and the
    // sounding-track manager all still exist. Members are destroyed only after this body has run.
    ~PerformanceMixerOrderTest() override
    {
        for (int i = 0; i < performance->GetTracks().GetSignalCount(); ++i) {
            TrackDataList removed;
            performance->GetTracks().GetTrack(i)->GetTrack()->RemoveSoundingTrackData(removed);
        }
    }

    // A failed assertion in this helper ends only the helper, not the calling test. Each new track
    // gets its type through the parameter, and Aux() relies on that, since it dereferences its
    // cast without a check.
    void AddAuxTracks(int count)
    {
        ASSERT_EQ(performance->GetTracks().CreateChildObject(-1, count, Object::DIRECT), count);
        for (int i = 0; i < count; ++i)
            performance->GetTracks().GetTrack(i)->GetTypeParameter()->SetValue(
                ParameterValue(std::int32_t{static_cast<int>(TrackType::Aux)}), Object::DIRECT);
    }
    void AddBuses(int count) { ASSERT_EQ(performance->GetBuses().CreateChildObject(-1, count, Object::DIRECT), count); }

    AuxTrack& Aux(int index) { return *dynamic_cast<AuxTrack*>(performance->GetTracks().GetTrack(index)->GetTrack()); }

    // A new current sounding data on track `index`, activated.
    SoundingTrackData* Sound(int index)
    {
        // The install returns the data it replaces, and this helper deletes it. On a track that
        // had none the result is null, and deleting null does nothing.
        auto* data = new SoundingAudioTrackData(Aux(index), true);
        delete Aux(index).InstallSoundingTrackData(data, 0);
        return data;
    }

    // The index counts within the selector's group and not over the performance's tracks. Index 0
    // of the aux group means track 1 when asked from track 0, but track 0 when asked from track 1.
    static void Route(MixerSignalSelector& selector, int group, int index)
    {
        selector.SetValue(ParameterValue(std::int32_t{selector.ComposeValue(SignalPosition{group, index, 0})}),
                          Object::DIRECT);
    }

    // The channels of performance slot 0's chain, in order.
    std::vector<int> Chain() const
    {
        // Follows the links from the head until a negative slot. The size bound ends the walk even
        // if the links were to form a ring.
        std::vector<int> slots;
        for (int slot = mixer.GetChannelChain(0).head; slot >= 0 && slots.size() < Mixer::kChannelCount;
             slot = mixer.GetChannelRecord(slot).next)
            slots.push_back(slot);
        return slots;
    }

    std::vector<std::int64_t> FeedbackIds(const Message& message) const
    {
        const auto& ids = message.performance_mixer_feedback().feedback_object_id();
        return std::vector<std::int64_t>(ids.begin(), ids.end());
    }

    Context context;
    Context::ScopedInstall install{&context};
    Mixer& mixer = Mixer::Install(context);
    SstManager& manager = SstManager::Install(context, SstManager::Options{false});
    Testing::ServerNoticePublisherCapture& notices = Testing::ServerNoticePublisherCapture::Install(context);
    // Declared last so that it is built when the context and its services are in place, and
    // destroyed before any of them.
    std::unique_ptr<Performance> performance = std::make_unique<Performance>("");
};

// Track 1 has no sounding data and gets no vertex, so track 2 becomes vertex 1 and the two buses
// follow as 2 and 3. Vertex numbers are therefore not track numbers.
TEST_F(PerformanceMixerOrderTest, VerticesAreTheDataInTrackOrderThenTheBuses)
{
    AddAuxTracks(3);
    AddBuses(2);
    SoundingTrackData* first = Sound(0);
    SoundingTrackData* third = Sound(2);

    PerformanceMixerOrder order;
    order.BuildGraph(*performance);
    const auto& vertices = order.GetVertices();
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[0].data, first);
    EXPECT_EQ(vertices[1].data, third);
    EXPECT_TRUE(vertices[2].isBus);
    EXPECT_EQ(vertices[2].busIndex, 0);
    EXPECT_EQ(vertices[3].busIndex, 1);
}

TEST_F(PerformanceMixerOrderTest, OutputsAndSendsGiveEdgesToBusesAndAuxTracks)
{
    AddAuxTracks(2);
    AddBuses(1);
    Sound(0);
    Sound(1);
    // Track 0 to bus 0, its first send to track 1 (its only aux target);
    // track 1's output to a bus that does not exist adds nothing.
    OutputBusSelector& output0 = Aux(0).GetOutput().GetBus();
    Route(output0, OutputBusSelector::kBusGroup, 0);
    ASSERT_EQ(Aux(0).GetSends().CreateChildObject(-1, 1, Object::DIRECT), 1);
    OutputBusSelector& send0 = Aux(0).GetSends().GetSend(0)->GetBus();
    Route(send0, OutputBusSelector::kAuxTrackGroup, 0);
    // Confirms that the group index resolved to track 1 before the edges are judged by it.
    ASSERT_EQ(PerformanceMixerOrder::GetSelectedTrack(send0), 1);

    PerformanceMixerOrder order;
    order.BuildGraph(*performance);
    const auto& edges = order.GetEdges();
    // With two data, bus 0 is vertex 2. The output's edge 0 to 2 comes before the send's edge 0 to
    // 1, and each edge keeps the selector it came from.
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].from, 0);
    EXPECT_EQ(edges[0].to, 2);
    EXPECT_EQ(edges[0].selector, &output0);
    EXPECT_EQ(edges[1].from, 0);
    EXPECT_EQ(edges[1].to, 1);
    EXPECT_EQ(edges[1].selector, &send0);
}

TEST_F(PerformanceMixerOrderTest, ALoopIsLeftOutOfTheChainAndReportedOnce)
{
    AddAuxTracks(2);
    AddBuses(1);
    SoundingTrackData* a = Sound(0);
    SoundingTrackData* b = Sound(1);
    ASSERT_TRUE(a->IsRunning());
    ASSERT_TRUE(b->IsRunning());
    // A -> bus 0; B's side chain reads bus 0; B -> track A.
    Route(Aux(0).GetOutput().GetBus(), OutputBusSelector::kBusGroup, 0);
    // The insert-effect group passed here is this selector's only link to track B. It makes the
    // bus feed B, without which there would be no loop.
    EffectInputSignalSelector sideChain("Envelope Source", performance.get(),
                                        &Aux(1).GetEffectRack().GetInsertEffects(), "Effect Input");
    Route(sideChain, InputSignalSelector::kBusGroup, 0);
    OutputBusSelector& closing = Aux(1).GetOutput().GetBus();
    Route(closing, OutputBusSelector::kAuxTrackGroup, 0);

    const std::vector<std::int64_t> ids = BuildActiveMixerChannelList(*performance);

    // The reported id is that of the selector closing the loop, B's output, and not that of a
    // track or bus. The chain still holds both channels, A before B.
    const auto closingId = static_cast<std::int64_t>(static_cast<ServerObject&>(closing).GetID());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{closingId}));
    EXPECT_EQ(Chain(), (std::vector<int>{a->GetTrackSlot(), b->GetTrackSlot()}));
    const std::vector<Message> sent = notices.GetMessages(Message::kPerformanceMixerFeedback);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(FeedbackIds(sent[0]), ids);
    EXPECT_EQ(sent[0].object_id(), static_cast<std::int64_t>(performance->ServerObject::GetID()));
}

// The search finishes A first and then puts B in front of it, so the feeder leads. The second
// build changes nothing and still sends a message, with an empty list.
TEST_F(PerformanceMixerOrderTest, EveryRebuildPublishesEvenWithoutLoops)
{
    AddAuxTracks(2);
    SoundingTrackData* a = Sound(0);
    SoundingTrackData* b = Sound(1);
    // B feeds A: B's channel runs first.
    Route(Aux(1).GetOutput().GetBus(), OutputBusSelector::kAuxTrackGroup, 0);

    EXPECT_TRUE(BuildActiveMixerChannelList(*performance).empty());
    EXPECT_EQ(Chain(), (std::vector<int>{b->GetTrackSlot(), a->GetTrackSlot()}));
    EXPECT_TRUE(BuildActiveMixerChannelList(*performance).empty());

    const std::vector<Message> sent = notices.GetMessages(Message::kPerformanceMixerFeedback);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(FeedbackIds(sent[1]).empty());
}

TEST_F(PerformanceMixerOrderTest, OnlyRunningDataJoinTheChain)
{
    AddAuxTracks(2);
    SoundingTrackData* a = Sound(0);
    SoundingTrackData* b = Sound(1);
    // Deactivated data stay installed on their track, but their channel must not be linked into
    // the chain.
    b->Deactivate();
    ASSERT_FALSE(b->IsRunning());

    BuildActiveMixerChannelList(*performance);
    EXPECT_EQ(Chain(), (std::vector<int>{a->GetTrackSlot()}));
}

TEST_F(PerformanceMixerOrderTest, NothingIsPublishedWhileTheServerDoesNotPublish)
{
    AddAuxTracks(1);
    Sound(0);
    // Switching publishing off silences only the notice. The chain is built all the same.
    notices.publishing = false;
    BuildActiveMixerChannelList(*performance);
    EXPECT_TRUE(notices.GetMessages().empty());
    EXPECT_EQ(Chain().size(), 1u);
}

} // namespace
} // namespace Quorvane
