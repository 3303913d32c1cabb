/*
 * Checks an assignment of 41 controller numbers: its object tree, value range and defaults, its
 * recall from a protocol message, its round trip through bytes, and the settings writes its
 * changes ask for. Two fixture helpers carry most of the work: one flattens the tree into a
 * vector, so a test can compare the whole state at once, and the other builds messages of any
 * size. Tests call RecallDefaults before a partial recall, because the expected result is the
 * defaults with the stored numbers laid over them.
 */
#include "Products/Tessal8/Product/Tessal8RootObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RootObjectFixture.h"

namespace Quorvane {
namespace {

using Tessal8::RootObject;
using Testing::CountingRootObject;
using CCMessage = ZarnProtocolMessage::CommonProduct::Product_MidiCCAssign;

class Tessal8MidiCCAssignTest : public Testing::RootObjectFixture {
protected:
    // The 41 numbers in the order scale select, performance knobs, layers.
    static std::vector<int> Numbers(RootObject::MidiCCAssign& assign)
    {
        std::vector<int> numbers{assign.GetScaleSelect().GetIntValue()};
        for (int k = 0; k < 8; ++k)
            numbers.push_back(assign.GetPerformanceModKnobs().GetKnob(k).GetIntValue());
        // Layers start at index 9, after scale select and eight performance knobs, so layer 2 knob
        // 4 lands at 9 + 2 * 8 + 4 = 29.
        for (int n = 0; n < 4; ++n) {
            for (int k = 0; k < 8; ++k)
                numbers.push_back(assign.GetLayer(n).GetModKnobs().GetKnob(k).GetIntValue());
        }
        return numbers;
    }

    // The counts may exceed the object's 4 layers and 8 knobs, to build oversized messages. Layers
    // step by 10, so up to ten knobs per layer stay distinct: with first = 40, layer 1 knob 3
    // stores 53, and the performance knobs start at 30.
    static void Fill(CCMessage& message, int layers, int knobs, int performanceKnobs, int first)
    {
        for (int n = 0; n < layers; ++n) {
            auto* layer = message.add_layer_midi_cc_assign();
            // 99 occurs in no expected list, so a recall that put the cutoff number into a knob
            // would fail the comparison.
            layer->mutable_filter_cutoff_knob_cc()->set_value(99);
            for (int k = 0; k < knobs; ++k)
                layer->add_mod_knob_cc()->set_value(first + n * 10 + k);
        }
        for (int k = 0; k < performanceKnobs; ++k)
            message.add_performance_mod_knob_cc()->set_value(first - 10 + k);
    }
};

TEST_F(Tessal8MidiCCAssignTest, TreeDescriptorAndInitialNumbers)
{
    RootObject::MidiCCAssign assign;
    EXPECT_STREQ(assign.GetName(), "Midi CC Assign");
    EXPECT_STREQ(assign.GetStorageTypeName(), "MidiCCAssign");
    // An ASSERT, because the next lines dereference the children.
    ASSERT_EQ(assign.GetNumChildren(), 3);
    EXPECT_STREQ(assign.GetChildObject(0)->GetName(), "Scale Select");
    EXPECT_STREQ(assign.GetChildObject(1)->GetName(), "Performance Mod Knobs");
    EXPECT_STREQ(assign.GetChildObject(2)->GetName(), "Layers");
    Object* layers = assign.GetChildObject(2);
    ASSERT_EQ(layers->GetNumChildren(), 4);
    EXPECT_EQ(layers->GetChildObject(4), nullptr);
    EXPECT_EQ(layers->GetChildObject(-1), nullptr);
    for (int n = 0; n < 4; ++n) {
        Object* layer = layers->GetChildObject(n);
        EXPECT_STREQ(layer->GetName(), std::to_string(n).c_str());
        ASSERT_EQ(layer->GetNumChildren(), 1);
        EXPECT_STREQ(layer->GetChildObject(0)->GetName(), "Mod Knobs");
        ASSERT_EQ(layer->GetChildObject(0)->GetNumChildren(), 8);
        EXPECT_STREQ(layer->GetChildObject(0)->GetChildObject(7)->GetName(), "7");
    }
    // A new object holds 2 everywhere, neither the minimum nor the defaults, so construction and
    // RecallDefaults can be told apart.
    EXPECT_EQ(Numbers(assign), std::vector<int>(41, 2));

    const ParameterDescriptor* descriptor = assign.GetScaleSelect().GetParameterDescriptor();
    EXPECT_STREQ(descriptor->GetName(), "MidiCCAssignDescriptor");
    // The pointers are compared, so the range checked below on scale select belongs to these
    // knobs' descriptor too.
    EXPECT_EQ(assign.GetPerformanceModKnobs().GetKnob(0).GetParameterDescriptor(), descriptor);
    EXPECT_EQ(assign.GetLayer(3).GetModKnobs().GetKnob(7).GetParameterDescriptor(), descriptor);
    EXPECT_EQ(assign.GetScaleSelect().GetMinimumValue().GetAsInt(), 1);
    EXPECT_EQ(assign.GetScaleSelect().GetMaximumValue().GetAsInt(), 119);
    EXPECT_EQ(assign.GetScaleSelect().GetValueAsText(ParameterValue(std::int32_t{12})), "12");
    assign.GetScaleSelect().SetValue(ParameterValue(std::int32_t{200}), Object::DIRECT);
    EXPECT_EQ(assign.GetScaleSelect().GetIntValue(), 119);

    assign.RecallDefaults();
    std::vector<int> defaults{9};
    // 24 starts the performance knobs, the other four start layers 0 to 3: layer 2 knob 4 defaults
    // to 102 + 4 = 106.
    for (int first : {24, 80, 88, 102, 110}) {
        for (int k = 0; k < 8; ++k)
            defaults.push_back(first + k);
    }
    EXPECT_EQ(Numbers(assign), defaults);
}

TEST_F(Tessal8MidiCCAssignTest, PartialRecallsChangeOnlyTheStoredNumbers)
{
    struct Case {
        const char* label;
        int layers;
        int knobs;
        int performanceKnobs;
    };
    // Short messages must leave the remaining defaults alone: in the first case knobs 5 to 7 of
    // layers 0 and 1 keep theirs. The last case must drop its surplus layers and knobs.
    const Case cases[] = {
        {"2 layers of 5 knobs", 2, 5, 0},
        {"3 layers, 8 performance knobs", 3, 8, 8},
        {"6 layers of 10 knobs", 6, 10, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RootObject::MidiCCAssign assign;
        assign.RecallDefaults();
        std::vector<int> expected = Numbers(assign);
        CCMessage message;
        Fill(message, c.layers, c.knobs, c.performanceKnobs, 40);
        message.mutable_scale_select_cc()->set_value(14);
        expected[0] = 14;
        // Without the limit, a ninth performance knob would overwrite index 9, which is layer 0
        // knob 0.
        for (int k = 0; k < std::min(c.performanceKnobs, 8); ++k)
            expected[1 + k] = 30 + k;
        for (int n = 0; n < std::min(c.layers, 4); ++n) {
            // The last slot, layer 3 knob 7, is index 9 + 24 + 7 = 40 and expects 40 + 30 + 7 =
            // 77.
            for (int k = 0; k < std::min(c.knobs, 8); ++k)
                expected[9 + n * 8 + k] = 40 + n * 10 + k;
        }
        assign.Recall(message);
        EXPECT_EQ(Numbers(assign), expected);
    }

    // An absent scale_select_cc reads as 0, clipped to the minimum 1.
    RootObject::MidiCCAssign assign;
    assign.RecallDefaults();
    assign.Recall(CCMessage());
    EXPECT_EQ(assign.GetScaleSelect().GetIntValue(), 1);
    // Unlike the single scale select field, an empty repeated field changes nothing, so the knob
    // keeps its default.
    EXPECT_EQ(assign.GetLayer(0).GetModKnobs().GetKnob(0).GetIntValue(), 80);
}

TEST_F(Tessal8MidiCCAssignTest, StoredAloneAndReadBack)
{
    RootObject::MidiCCAssign assign;
    assign.RecallDefaults();
    // 66 differs from this knob's default of 106, so the stored message must carry the edit.
    assign.GetLayer(2).GetModKnobs().GetKnob(4).SetValue(ParameterValue(std::int32_t{66}), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(assign.WriteToBuffer(bytes));
    CCMessage message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    ASSERT_EQ(message.layer_midi_cc_assign_size(), 4);
    EXPECT_EQ(message.layer_midi_cc_assign(2).mod_knob_cc(4).value(), 66);
    EXPECT_EQ(message.performance_mod_knob_cc_size(), 8);
    EXPECT_EQ(message.scale_select_cc().value(), 9);

    // Starts with every number at 2, so equality below shows that the values came from the bytes.
    RootObject::MidiCCAssign read;
    ASSERT_TRUE(read.ReadFromBuffer(bytes));
    EXPECT_EQ(Numbers(read), Numbers(assign));
}

// Every number of the assignment is a setting: a change of it, "Scale
// Select" included, asks for the settings write; changes made while the
// root object reads or resets its settings do not.
TEST_F(Tessal8MidiCCAssignTest, EveryNumberChangeSchedulesTheSettingsWrite)
{
    CountingRootObject root;
    RootObject::MidiCCAssign& assign = root.GetMidiCCAssignObject();
    struct Case {
        const char* label;
        IntParameter* parameter;
    };
    const Case cases[] = {
        {"Scale Select", &assign.GetScaleSelect()},
        {"a performance knob", &assign.GetPerformanceModKnobs().GetKnob(3)},
        {"a layer knob", &assign.GetLayer(3).GetModKnobs().GetKnob(7)},
    };
    // Incremented before use, giving 21, 22 and 23. None equals its parameter's initial or default
    // number, so each first SetValue is a real change.
    int value = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int before = root.writes;
        c.parameter->SetValue(ParameterValue(std::int32_t{++value}), Object::DIRECT);
        EXPECT_EQ(root.writes, before + 1);
        // The same value again is no change.
        c.parameter->SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
        EXPECT_EQ(root.writes, before + 1);
    }

    // Taken after the single edits, so it covers just the reset and the recall.
    const int before = root.writes;
    root.RecallDefaults();
    ZarnProtocolMessage::Tessal8::Product message;
    message.mutable_common()->mutable_midi_cc_assign()->mutable_scale_select_cc()->set_value(100);
    root.Recall(message);
    // Shows that the recall did change the number, so the steady write count is not due to an idle
    // recall.
    EXPECT_EQ(assign.GetScaleSelect().GetIntValue(), 100);
    EXPECT_EQ(root.writes, before);
}

} // namespace
} // namespace Quorvane
