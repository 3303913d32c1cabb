#include "Engine/Voice/ReleasedVictimOrder.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/Engine/Voice/ClusterPeaks.h"
#include "core/Engine/Voice/FakeVoicePatch.h"

namespace Quorvane {
namespace {

using Testing::VoiceFixture;

// The estimate the victim search would read for `cluster` now: the one kept
// for this pass, else a new one (not kept: the search itself keeps it).
float CurrentLoudness(const VoiceCluster& cluster, std::uint32_t block)
{
    if (cluster.loudnessKnown && cluster.loudnessBlock == block)
        return cluster.loudness;
    return TimbreVoiceAllocator::EstimateLoudness(cluster);
}

// A candidate as the victim search sees it.
struct Candidate {
    const VoiceCluster* cluster;
    float loudness;
};

// The straightforward search: a walk over the candidates in list order that
// keeps the quietest, the oldest of equals.
const Candidate* ScanForVictim(const std::vector<Candidate>& candidates, const std::set<std::uint32_t>& taken)
{
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates) {
        if (taken.count(c.cluster->sequence) != 0)
            continue;
        if (!best || c.loudness < best->loudness ||
            (c.loudness == best->loudness &&
             static_cast<std::int32_t>(c.cluster->sequence - best->cluster->sequence) < 0))
            best = &c;
    }
    return best;
}

// The sequences of the clusters a note-on of `voices` voices on `key`
// steals, in the order they go: released ones first, then held ones. With
// "Single Trigger" the note-on first cuts off the key's clusters: those
// whose voices have not started yet are freed, the others are released
// (joining the released ones at the end) and estimated again.
std::vector<std::uint32_t> ExpectedVictims(const VoiceFixture& fixture, int voices, int key, bool singleTrigger)
{
    const TimbreVoiceAllocator& allocator = fixture.allocator;
    const std::uint32_t block = fixture.pool.GetBlock();
    const auto isCut = [&](const VoiceCluster& c) { return singleTrigger && c.note == key; };
    const auto isFreedByCut = [&](const VoiceCluster& c) {
        return isCut(c) && !c.voices.IsEmpty() && !c.voices.GetFirst()->HasStarted();
    };
    int missing = voices - static_cast<int>(fixture.pool.GetFreeVoiceCount());
    std::vector<Candidate> released;
    std::vector<Candidate> held;
    for (const VoiceCluster* c = allocator.GetReleasedClusters().GetFirst(); c;
         c = ReleasedVoiceClusterList::GetNext(c)) {
        if (isFreedByCut(*c))
            missing -= static_cast<int>(c->voices.GetCount());
        else if (!c->voices.IsEmpty())
            released.push_back(
                {c, isCut(*c) ? TimbreVoiceAllocator::EstimateLoudness(*c) : CurrentLoudness(*c, block)});
    }
    for (const VoiceCluster* c = allocator.GetClusters().GetFirst(); c; c = VoiceClusterList::GetNext(c)) {
        if (c->released || c->voices.IsEmpty())
            continue;
        if (isFreedByCut(*c))
            missing -= static_cast<int>(c->voices.GetCount());
        else if (isCut(*c))
            released.push_back({c, TimbreVoiceAllocator::EstimateLoudness(*c)});
        else
            held.push_back({c, CurrentLoudness(*c, block)});
    }
    std::vector<std::uint32_t> victims;
    std::set<std::uint32_t> taken;
    while (missing > 0) {
        const Candidate* victim = ScanForVictim(released, taken);
        if (!victim)
            victim = ScanForVictim(held, taken);
        if (!victim)
            break;
        victims.push_back(victim->cluster->sequence);
        taken.insert(victim->cluster->sequence);
        missing -= static_cast<int>(victim->cluster->voices.GetCount());
    }
    return victims;
}

std::set<std::uint32_t> Sequences(const TimbreVoiceAllocator& allocator)
{
    std::set<std::uint32_t> sequences;
    for (const VoiceCluster* c = allocator.GetClusters().GetFirst(); c; c = VoiceClusterList::GetNext(c))
        sequences.insert(c->sequence);
    return sequences;
}

// A released cluster, picked by `pick` among those with voices.
VoiceCluster* PickReleased(const TimbreVoiceAllocator& allocator, unsigned pick)
{
    std::vector<VoiceCluster*> candidates;
    for (VoiceCluster* c = allocator.GetReleasedClusters().GetFirst(); c; c = ReleasedVoiceClusterList::GetNext(c))
        if (!c->voices.IsEmpty())
            candidates.push_back(c);
    return candidates.empty() ? nullptr : candidates[pick % candidates.size()];
}

struct VictimCase {
    const char* name;
    std::size_t voices;
    int voicesPerNote;
    bool singleTrigger;
    float outputGain;
    // Estimates of started voices come from these peaks (the last one may
    // make a NaN estimate with a zero output gain).
    std::vector<float> peaks;
    unsigned seed;
};

void PrintTo(const VictimCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReleasedVictimOrderTest : public ::testing::TestWithParam<VictimCase> {};

// Random runs of note-ons, note-offs, pedal moves, peaks, voices that end
// and blocks: every note-on steals what the walk over the candidates would,
// in the same order (a stolen cluster's sequence never comes back).
TEST_P(ReleasedVictimOrderTest, StealsWhatTheWalkWouldTake)
{
    const VictimCase& c = GetParam();
    VoiceFixture fixture(c.voices);
    TimbreVoiceAllocator& allocator = fixture.allocator;
    fixture.patch.outputGain = c.outputGain;
    fixture.program.voicesPerNote = c.voicesPerNote;
    TimbreVoiceAllocator::Settings settings;
    settings.singleTrigger = c.singleTrigger;
    allocator.SetSettings(settings);
    std::mt19937 random(c.seed);
    const auto draw = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    bool damper = false;
    int steals = 0;
    for (int step = 0; step < 3000; ++step) {
        const unsigned what = draw(100);
        const int key = 48 + static_cast<int>(draw(12));
        if (what < 40) {
            fixture.program.templateState.delayBlocks = draw(4) == 0 ? static_cast<int>(1 + draw(2)) : 0;
            const std::vector<std::uint32_t> expected =
                ExpectedVictims(fixture, c.voicesPerNote, key, c.singleTrigger);
            std::set<std::uint32_t> before = Sequences(allocator);
            // The clusters the cut-off frees are not stolen.
            for (const VoiceCluster* v = allocator.GetClusters().GetFirst(); v; v = VoiceClusterList::GetNext(v))
                if (c.singleTrigger && v->note == key && !v->voices.IsEmpty() && !v->voices.GetFirst()->HasStarted())
                    before.erase(v->sequence);
            allocator.NoteOn(0, key, 100);
            const std::set<std::uint32_t> after = Sequences(allocator);
            std::set<std::uint32_t> gone;
            for (std::uint32_t sequence : before)
                if (after.count(sequence) == 0)
                    gone.insert(sequence);
            ASSERT_EQ(gone, std::set<std::uint32_t>(expected.begin(), expected.end())) << "step " << step;
            steals += static_cast<int>(expected.size());
        } else if (what < 75) {
            allocator.NoteOff(key, 64);
        } else if (what < 85) {
            if (VoiceCluster* cluster = PickReleased(allocator, draw(64))) {
                Testing::SetClusterPeak(*cluster, c.peaks[draw(static_cast<unsigned>(c.peaks.size()))]);
            }
        } else if (what < 90) {
            // A released voice reaches its end.
            if (VoiceCluster* cluster = PickReleased(allocator, draw(64)))
                fixture.pool.FreeVoice(*cluster->voices.GetFirst());
        } else if (what < 93) {
            damper = !damper;
            allocator.SetDamper(damper);
        } else {
            fixture.Advance();
        }
    }
    EXPECT_GT(steals, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleasedVictimOrderTest,
    ::testing::Values(
        VictimCase{"OneVoiceNotes", 8, 1, false, 1.0f, {0.0f, 0.1f, 0.2f, 0.5f, 1.0f}, 1},
        VictimCase{"TwoVoiceNotes", 12, 2, false, 1.0f, {0.0f, 0.1f, 0.3f}, 2},
        VictimCase{"SingleTrigger", 16, 1, true, 1.0f, {0.05f, 0.1f, 0.7f}, 3},
        VictimCase{"EqualEstimates", 16, 1, false, 0.0f, {0.0f, 0.2f}, 4},
        VictimCase{"NaNEstimates", 8, 1, false, 0.0f, {0.1f, 0.3f, std::numeric_limits<float>::infinity()}, 5},
        VictimCase{"LargePool", 64, 3, false, 1.0f, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}, 6}),
    [](const ::testing::TestParamInfo<VictimCase>& info) { return info.param.name; });

} // namespace
} // namespace Quorvane
