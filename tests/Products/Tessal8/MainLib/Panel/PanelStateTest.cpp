/*
 * Checks how the front panel's six selections travel as protobuf bytes between the panel, the
 * current performance and stored performance messages. The fixture installs a small product that
 * answers the performance's questions through a pointer to the panel, so a test can take the panel
 * out of the product's sight by clearing that pointer. Bytes reach the panel either directly or by
 * way of the performance, and both routes take the object tree's write lock. The results are read
 * back from the panel's sections, from the bytes it produces or from the stored message.
 */
#include <gtest/gtest.h>

#include "Bank/ProgramProduct.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PerformancePanelState.pb.h"
#include "TestSupport/ProtocDecode.h"
#include "tests/Products/Tessal8/MainLib/Panel/Tessal8PanelRig.h"

namespace Quorvane::Testing::FrontPanelTesting {
namespace {

using State = ZarnProtocolMessage::TessaloomPerformancePanelState;

// The casts to unsigned turn -1 into 4294967295, which the edge cases use as the largest index.
// Fields that are zero or false take no bytes, so zeros with the knobs off give an empty string.
std::string Serialized(int layer, int lane, int envelope, int lfo, int effect, bool knobs)
{
    State state;
    state.set_layer_index(static_cast<std::uint32_t>(layer));
    state.set_lane_index(static_cast<std::uint32_t>(lane));
    state.set_envelope_index(static_cast<std::uint32_t>(envelope));
    state.set_lfo_index(static_cast<std::uint32_t>(lfo));
    state.set_effect_index(static_cast<std::uint32_t>(effect));
    state.set_performance_mod_knobs(knobs);
    return state.SerializeAsString();
}

// The product's answers to the performances about the panel state: this
// product's model code, and the panel's state of its current performance.
class PanelStateProduct final : public ProgramProduct {
public:
    // Keeps a reference to the caller's pointer, not a copy of it, so a later change of that
    // pointer counts from the next call on. The pointer variable must outlive the product.
    explicit PanelStateProduct(CommonProduct::FrontPanelInterface*& panel) : mPanel(panel) {}
    bool HasAmpEGMacroModifiers() const override { return false; }
    bool HasFilterMacroModifiers() const override { return false; }
    bool HasPitchLfoMacroModifiers() const override { return false; }
    int GetFixedMacroModifierCount() const override { return 0; }
    const char* GetProductName() const override { return "m52730"; }
    std::string GetPanelStateProductId() const override { return mPanel != nullptr ? "m52730" : ""; }
    bool GetCurrentPanelState(const Performance& performance, std::string& state) override
    {
        // The null test comes first, so without a panel the answer is false and `state` is left
        // untouched.
        return mPanel != nullptr && mPanel->GetPerformancePanelState(performance, state);
    }

private:
    CommonProduct::FrontPanelInterface*& mPanel;
};

class PanelStateTest : public Tessal8PanelRig {
protected:
    void SetUp() override
    {
        Tessal8PanelRig::SetUp();
        ProgramProduct::Install(context, &mProduct);
        BuildPanel();
        // The panel exists only once BuildPanel has run. Until this line the product answers as
        // one without a panel.
        mPanelSeen = panel.get();
        Start();
    }
    void TearDown() override
    {
        // Cleared before the rig takes the panel down, so the product can't reach it from here on.
        // The product is then uninstalled because it is a member of this fixture and dies with it.
        mPanelSeen = nullptr;
        ProgramProduct::Install(context, nullptr);
        Tessal8PanelRig::TearDown();
    }
    struct Selection {
        int layer, lane, envelope, lfo, effect;
        bool knobs;
        // Compares member by member, so one EXPECT_EQ checks all six selections.
        bool operator==(const Selection&) const = default;
    };
    Selection Selected()
    {
        // The order must match the members of Selection: five of them are plain ints, and a swap
        // would still compile.
        return {panel->GetLayersSection()->GetSelected(), panel->GetWaveSequenceSection().GetSelected(),
                panel->GetTessal8Envelope().GetSelected(),   panel->GetTessal8Lfo().GetSelected(),
                panel->GetTessal8Effects().GetSelected(),    panel->GetTessal8ModKnobs().IsPerformanceKnobMode()};
    }
    void Apply(const std::string& bytes)
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        panel->ApplyPanelState(bytes);
    }
    // `bytes` kept with the current performance, then restored from it.
    void Restore(const std::string& bytes)
    {
        // One guard spans both calls, so the panel restores the bytes set just before.
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        performance->SetPanelState(bytes);
        panel->RestorePanelState();
    }

    CommonProduct::FrontPanelInterface* mPanelSeen = nullptr;
    PanelStateProduct mProduct{mPanelSeen};
};

TEST_F(PanelStateTest, TheStateRecordsTheSelectionsAndComesBackWithThem)
{
    Apply(Serialized(2, 3, 1, 2, 3, true));
    EXPECT_EQ(Selected(), (Selection{2, 3, 1, 2, 3, true}));
    State read;
    ASSERT_TRUE(read.ParseFromString(panel->GetPanelState()));
    EXPECT_EQ(read.layer_index(), 2u);
    EXPECT_EQ(read.lane_index(), 3u);
    EXPECT_EQ(read.envelope_index(), 1u);
    EXPECT_EQ(read.lfo_index(), 2u);
    EXPECT_EQ(read.effect_index(), 3u);
    EXPECT_TRUE(read.performance_mod_knobs());
}

TEST_F(PanelStateTest, EdgeCasesOfTheBytes)
{
    struct Case {
        const char* what;
        std::string bytes;
        Selection expected;
    };
    // Field 99 (varint) only: nothing this message knows.
    const std::string unknownOnly("\x98\x06\x01", 3);
    // A varint cut off after its first byte: not a whole message.
    const std::string cut("\x08\x82", 2);
    // Field number 0, which no message has.
    const std::string tagZero("\x00\x01", 2);
    // Field 1 as a length-delimited field longer than the bytes left.
    const std::string pastTheEnd("\x0a\x7f\x01", 3);
    // Layer 2 and lane 3, then the envelope's varint cut off.
    const std::string cutAfterTheLane = Serialized(2, 3, 0, 0, 0, false) + std::string("\x18\x82", 2);
    // An index that is too high stops at the last one: lane 9 becomes 6, and envelope 5, LFO 8 and
    // effect 4 become 3. Layer 7 is ignored instead, so layer 0 stays. Empty bytes turn the
    // performance knobs on, while bytes without a readable knob field give them off. Fields read
    // before a fault still count, as layer 2 and lane 3 do in the cut message.
    const Case cases[] = {
        {"empty", "", {0, 0, 0, 0, 0, true}},
        {"no readable field", unknownOnly, {0, 0, 0, 0, 0, false}},
        {"out of range", Serialized(7, 9, 5, 8, 4, false), {0, 6, 3, 3, 3, false}},
        {"the largest indexes", Serialized(-1, -1, -1, -1, -1, false), {0, 6, 3, 3, 3, false}},
        {"unreadable: a cut varint", cut, {0, 0, 0, 0, 0, false}},
        {"unreadable: field number 0", tagZero, {0, 0, 0, 0, 0, false}},
        {"unreadable: a length past the end", pastTheEnd, {0, 0, 0, 0, 0, false}},
        {"the fields read before a fault", cutAfterTheLane, {2, 3, 0, 0, 0, false}},
        {"zeros and the knobs off write nothing", Serialized(0, 0, 0, 0, 0, false), {0, 0, 0, 0, 0, true}},
    };
    // Lane, envelope, LFO and effect start each case nonzero, so an expected 0 there must come
    // from the restore and can't be left over.
    for (const Case& c : cases) {
        Apply(Serialized(1, 2, 2, 1, 1, true));
        // A layer out of range leaves the layer as it was: start each case
        // on layer 0, with the performance knobs off.
        Apply(Serialized(0, 2, 2, 1, 1, false));
        Restore(c.bytes);
        EXPECT_EQ(Selected(), c.expected) << c.what;
    }
    // Explains the last case: its bytes are empty, so it can't be told from having no state and
    // comes back with the knobs on.
    EXPECT_TRUE(Serialized(0, 0, 0, 0, 0, false).empty());
}

TEST_F(PanelStateTest, StoredWithThePerformanceUnderTheProductsCodeAndKeptOnlyForIt)
{
    Apply(Serialized(1, 2, 3, 1, 2, false));
    // Raised by hand, so that finding it down after Store shows that storing cleared it.
    performance->SetPanelStateChanged(true);
    Performance::Message message;
    performance->Store(message);
    ASSERT_TRUE(message.has_panel_state());
    EXPECT_EQ(message.panel_state().product_id(), "m52730");
    EXPECT_EQ(message.panel_state().state_data(), panel->GetPanelState());
    EXPECT_FALSE(performance->IsPanelStateChanged());

    // Recalled into another performance: kept for this product, dropped for
    // another's.
    Performance other("Other");
    other.Recall(message);
    EXPECT_EQ(other.GetPanelState(), panel->GetPanelState());
    // Only the code changes and the state bytes stay, so the code alone decides. The state kept by
    // the recall before must go as well.
    message.mutable_panel_state()->set_product_id("m99999");
    other.Recall(message);
    EXPECT_TRUE(other.GetPanelState().empty());
    // A performance that is not the panel's stores the state it keeps.
    other.SetPanelState(Serialized(3, 0, 0, 0, 0, true));
    Performance::Message otherMessage;
    other.Store(otherMessage);
    EXPECT_EQ(otherMessage.panel_state().state_data(), Serialized(3, 0, 0, 0, 0, true));

    // The current performance recalled with its own state applies it.
    Performance::Message stored;
    performance->Store(stored);
    // All six values differ from those applied at the start, so a selection that was not restored
    // would show.
    stored.mutable_panel_state()->set_state_data(Serialized(3, 1, 0, 0, 1, true));
    {
        ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
        performance->Recall(stored);
        panel->RestorePanelState();
    }
    EXPECT_EQ(Selected(), (Selection{3, 1, 0, 0, 1, true}));
}

TEST_F(PanelStateTest, WithoutAPanelNothingIsStoredOrKept)
{
    // The panel itself still exists; only the product stops seeing it. The message filled in below
    // carries this product's own code, yet its state is dropped too.
    mPanelSeen = nullptr;
    Performance::Message message;
    performance->Store(message);
    EXPECT_FALSE(message.has_panel_state());
    message.mutable_panel_state()->set_product_id("m52730");
    message.mutable_panel_state()->set_state_data(Serialized(1, 0, 0, 0, 0, true));
    Performance other("Other");
    other.Recall(message);
    EXPECT_TRUE(other.GetPanelState().empty());
}

TEST_F(PanelStateTest, WrittenToTheDatabaseThePerformanceKeepsThePanelsState)
{
    Apply(Serialized(2, 1, 2, 3, 0, true));
    performance->SetPanelStateChanged(true);
    // Overwrites the kept state first, so the match after the write shows that writing fetched the
    // panel's state anew.
    performance->SetPanelState("");
    ASSERT_NE(performance->WriteToDatabase(0, nullptr), 0);
    EXPECT_EQ(performance->GetPanelState(), panel->GetPanelState());
    EXPECT_FALSE(performance->IsPanelStateChanged());
}

TEST_F(PanelStateTest, SelectionsMarkThePerformanceModified)
{
    // The layers play wave sequences, so the lane switches select lanes.
    for (int layer = 0; layer < kLayers; ++layer)
        Set(At(Track(layer), "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|Type"), 1);
    ASSERT_TRUE(panel->IsWaveSequenceZone());
    struct Case {
        const char* what;
        int input;
    };
    // The numbers are the panel inputs tapped, one for each kind of selection.
    for (const Case c : {Case{"layer", 56}, Case{"lane", 61}, Case{"envelope", 74}, Case{"lfo", 78}, Case{"effect", 12},
                         Case{"mod knobs", 82}}) {
        // Lowered before each tap, otherwise the first selection's mark would make the later ones
        // pass.
        performance->SetPanelStateChanged(false);
        Tap(c.input);
        EXPECT_TRUE(performance->IsPanelStateChanged()) << c.what;
    }
}

TEST_F(PanelStateTest, TheBytesDecodeWithProtoc)
{
    // Every index is nonzero and the knobs are on, because a field at its default is not written
    // and would be missing from the decoded text.
    Apply(Serialized(3, 2, 1, 2, 1, true));
    const std::string decoded =
        TestSupport::DecodeWithProtoc(panel->GetPanelState(), "ZarnProtocolMessage.TessaloomPerformancePanelState",
                         "Products/Tessal8/MainLib/Panel/Tessal8PerformancePanelState.proto", {"."});
    EXPECT_EQ(decoded, "layer_index: 3\nlane_index: 2\nenvelope_index: 1\nlfo_index: 2\neffect_index: 1\n"
                       "performance_mod_knobs: true\n");
}

} // namespace
} // namespace Quorvane::Testing::FrontPanelTesting
