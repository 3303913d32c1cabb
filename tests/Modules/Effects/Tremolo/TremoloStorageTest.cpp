// The Tremolo's stored form: the cases of its message table read and
// written, a round trip, and a written message as protoc decodes it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Effects/Tremolo/EffectAlgorithmTremolo.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectUnitChecks.h"

namespace Quorvane {
namespace {

using Testing::EffectRig;
using Message = ZarnProtocolMessage::TremoloEffect;

// Each call fills a new message, so nothing from an earlier write can remain in the fields being
// compared.
Message Stored(EffectTremolo& effect)
{
    Message message;
    effect.Store(message);
    return message;
}

// The mutable accessors create the sub-messages on the way down, so this works on an empty message
// too. The reference points into the message and is valid only as long as the message lives.
ZarnProtocolMessage::IntParameter& StoredWaveform(Message& message)
{
    return *message.mutable_effect_own_lfo()->mutable_lfo_mono_params()->mutable_lfo_waveform();
}

// Each case starts from an empty message and sets at most one field, so the expected value depends
// on that field alone.
TEST(TremoloStorageTest, ReadsTheTablesCases)
{
    // The path names a parameter, with a bar leading into the child LFO. Expected values are in
    // parameter units: tenths of a decibel, whole percent or degrees, thousandths of a hertz. The
    // rounding cases tell ties to even apart from other rules: 40.5 gives 40 and 41.5 gives 42,
    // while -6.25 dB is -62.5 tenths and gives -62.
    struct Case {
        const char* what;
        std::function<void(Message&)> fill;
        const char* path;
        int expected;
    } cases[] = {
        {"empty: Enable off", [](Message&) {}, "Enable", 0},
        {"empty: Wet/Dry 0", [](Message&) {}, "Wet/Dry", 0},
        {"empty: trim 0.0 dB", [](Message&) {}, "Input Trim", 0},
        {"empty: depth 0", [](Message&) {}, "Tremolo Depth", 0},
        {"empty: sensitivity 0", [](Message&) {}, "Envelope Sensitivity", 0},
        {"empty: rate amount 0", [](Message&) {}, "LFO Envelope Amount", 0},
        {"empty: waveform Triangle", [](Message&) {}, "LFO|Waveform", 0},
        {"empty: LFO shape 0", [](Message&) {}, "LFO|Shape", 0},
        {"empty: Phase R 0", [](Message&) {}, "LFO|Phase R", 0},
        {"empty: frequency at its minimum", [](Message&) {}, "LFO|Frequency", 20},
        {"waveform 0 Triangle", [](Message& m) { StoredWaveform(m).set_value(0); }, "LFO|Waveform", 0},
        {"waveform 1 Sine", [](Message& m) { StoredWaveform(m).set_value(1); }, "LFO|Waveform", 1},
        {"waveform 6 Vintage", [](Message& m) { StoredWaveform(m).set_value(6); }, "LFO|Waveform", 2},
        {"waveform 7 Up", [](Message& m) { StoredWaveform(m).set_value(7); }, "LFO|Waveform", 3},
        {"waveform 8 Down", [](Message& m) { StoredWaveform(m).set_value(8); }, "LFO|Waveform", 4},
        {"waveform 2 (step) reads Triangle", [](Message& m) { StoredWaveform(m).set_value(2); }, "LFO|Waveform", 0},
        {"waveform 5 reads Triangle", [](Message& m) { StoredWaveform(m).set_value(5); }, "LFO|Waveform", 0},
        {"waveform 99 reads Triangle", [](Message& m) { StoredWaveform(m).set_value(99); }, "LFO|Waveform", 0},
        {"waveform -1 reads Triangle", [](Message& m) { StoredWaveform(m).set_value(-1); }, "LFO|Waveform", 0},
        {"trim -1000 is minus infinity", [](Message& m) { m.mutable_input_level_db()->set_value(-1000.0f); },
         "Input Trim", -850},
        {"trim -84.9", [](Message& m) { m.mutable_input_level_db()->set_value(-84.9f); }, "Input Trim", -849},
        {"trim -6.25 halves to even", [](Message& m) { m.mutable_input_level_db()->set_value(-6.25f); },
         "Input Trim", -62},
        {"trim above 0 dB clipped", [](Message& m) { m.mutable_input_level_db()->set_value(3.0f); }, "Input Trim", 0},
        {"depth 40.5 halves to even", [](Message& m) { m.mutable_depth_percent()->set_value(40.5f); },
         "Tremolo Depth", 40},
        {"depth 41.5 halves to even", [](Message& m) { m.mutable_depth_percent()->set_value(41.5f); },
         "Tremolo Depth", 42},
        {"depth 150 clipped", [](Message& m) { m.mutable_depth_percent()->set_value(150.0f); }, "Tremolo Depth", 100},
        {"sensitivity -5 clipped", [](Message& m) { m.mutable_sensitivity_percent()->set_value(-5.0f); },
         "Envelope Sensitivity", 0},
        {"envelope shape -150 clipped", [](Message& m) { m.mutable_shape_percent()->set_value(-150.0f); },
         "Envelope Shape", -100},
        {"depth amount -33", [](Message& m) { m.mutable_envelopeamount_percent()->set_value(-33.0f); },
         "Tremolo Envelope Amount", -33},
        {"rate amount 2.5 Hz", [](Message& m) { m.mutable_envelopeamount_speed_hz()->set_value(2.5f); },
         "LFO Envelope Amount", 2500},
        {"rate amount 12.3456 Hz", [](Message& m) { m.mutable_envelopeamount_speed_hz()->set_value(12.3456f); },
         "LFO Envelope Amount", 12346},
        {"rate amount -25 Hz clipped", [](Message& m) { m.mutable_envelopeamount_speed_hz()->set_value(-25.0f); },
         "LFO Envelope Amount", -20000},
        {"Phase R 45 degrees",
         [](Message& m) { m.mutable_effect_own_lfo()->mutable_lfo_phase_right_degree()->set_value(45.0f); },
         "LFO|Phase R", 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new effect holds its defaults, such as Wet/Dry 100 and depth 40. The empty cases
        // therefore show that reading really writes the zeros and does not skip absent fields.
        auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
        Message message;
        c.fill(message);
        // Recall takes the message directly, without going through bytes, so values can be tried
        // that the effect itself would never write, such as waveform 99.
        rig->GetEffectAs<EffectTremolo>().Recall(message);
        EXPECT_EQ(rig->GetParameter(c.path), c.expected);
    }
}

// The opposite direction to the test above: first the defaults as written, then single settings at
// the points where the stored form changes.
TEST(TremoloStorageTest, WritesTheTablesForms)
{
    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    auto& effect = rig->GetEffectAs<EffectTremolo>();
    Message message = Stored(effect);
    EXPECT_TRUE(message.common().enable().value());
    EXPECT_EQ(message.common().wet_dry_signed_percent().value(), 100.0f);
    EXPECT_EQ(message.depth_percent().value(), 40.0f);
    EXPECT_EQ(message.sensitivity_percent().value(), 100.0f);
    EXPECT_EQ(message.input_level_db().value(), 0.0f);
    // The stored waveform number differs from the parameter's index: the default is index 2 and is
    // written as 6.
    EXPECT_EQ(message.effect_own_lfo().lfo_mono_params().lfo_waveform().value(), 6);  // Vintage
    EXPECT_EQ(message.effect_own_lfo().lfo_mono_params().lfo_shape_percent().value(), -50.0f);
    EXPECT_EQ(message.effect_own_lfo().lfo_phase_right_degree().value(), 90.0f);
    // The speed is kept in thousandths of a hertz and converted when written, so it is compared
    // with a small tolerance; 6000 becomes 6.0.
    EXPECT_FLOAT_EQ(
        message.effect_own_lfo().lfo_mono_params().lfo_base_params().lfo_speed_params().lfo_speed_hz().value(), 6.0f);

    // Pairs a setting with the one field it is written to, and the function picks that field out
    // of the message.
    struct Written {
        const char* path;
        int value;
        std::function<float(const Message&)> field;
        float stored;
    } written[] = {
        {"Input Trim", -850, [](const Message& m) { return m.input_level_db().value(); }, -1000.0f},
        {"Input Trim", -849, [](const Message& m) { return m.input_level_db().value(); }, -84.9f},
        {"LFO Envelope Amount", -2500, [](const Message& m) { return m.envelopeamount_speed_hz().value(); }, -2.5f},
        {"LFO Envelope Amount", 20000, [](const Message& m) { return m.envelopeamount_speed_hz().value(); }, 20.0f},
        {"Envelope Shape", -70, [](const Message& m) { return m.shape_percent().value(); }, -70.0f},
        {"Tremolo Envelope Amount", 55, [](const Message& m) { return m.envelopeamount_percent().value(); }, 55.0f},
    };
    // All rows share one rig and their settings pile up, which does no harm because each row looks
    // only at its own field. Input Trim comes twice: -850 is stored as the special -1000, while
    // -849, one step higher, is stored as the plain -84.9.
    for (const Written& w : written) {
        SCOPED_TRACE(w.path);
        rig->SetParameter(w.path, w.value);
        // An exact comparison: the conversion has to yield the same float as the literal, so -849
        // must come out as the float nearest to -84.9 and not as a neighbour.
        EXPECT_EQ(w.field(Stored(effect)), w.stored);
    }
    // The place in the array is the parameter's index and the entry its stored number, the reverse
    // of the waveform cases in the reading test. A new waveform needs its number in both.
    const std::int32_t waveforms[] = {0, 1, 6, 7, 8};
    for (int i = 0; i < 5; ++i) {
        rig->SetParameter("LFO|Waveform", i);
        message = Stored(effect);
        EXPECT_EQ(message.effect_own_lfo().lfo_mono_params().lfo_waveform().value(), waveforms[i]) << i;
    }
}

TEST(TremoloStorageTest, ARoundTripKeepsEverySetting)
{
    // Where the writing test shows a default, the value here differs from it, for example Wet/Dry
    // 35 against 100 and waveform 3 against 2. A setting lost on the way would come back as
    // something else and be noticed.
    const std::vector<std::pair<const char*, int>> settings = {
        {"Wet/Dry", 35},         {"Input Trim", -123},       {"Tremolo Depth", 77},
        {"Envelope Sensitivity", 12}, {"Envelope Shape", -40}, {"Tremolo Envelope Amount", 61},
        {"LFO Envelope Amount", -7350}, {"LFO|Waveform", 3},   {"LFO|Shape", 25},
        {"LFO|Phase R", -120},   {"LFO|Phase L", 30},        {"LFO|Frequency", 12500},
    };
    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    for (const auto& [path, value] : settings)
        rig->SetParameter(path, value);
    // The effect starts enabled, so switching it off makes the enable state part of what has to
    // survive.
    rig->SetEnabled(false);
    const std::string bytes = Stored(rig->GetEffectAs<EffectTremolo>()).SerializeAsString();

    auto other = EffectRig::Make<EffectAlgorithmTremolo>();
    Message message;
    // Going through bytes also proves that the written message can be serialized and parsed; a
    // failed parse ends the test, as the comparisons after it would mean nothing.
    ASSERT_TRUE(message.ParseFromString(bytes));
    other->GetEffectAs<EffectTremolo>().Recall(message);
    for (const auto& [path, value] : settings)
        EXPECT_EQ(other->GetParameter(path), value) << path;
    EXPECT_FALSE(other->GetEffect().IsEnabled());
}

TEST(TremoloStorageTest, WrittenMessageDecodesWithEveryField)
{
    auto rig = EffectRig::Make<EffectAlgorithmTremolo>();
    // These two settings have stored forms unlike their parameter values, -1000 for -850 and 8 for
    // index 4, so the decoded text can be searched for the converted numbers.
    rig->SetParameter("Input Trim", -850);
    rig->SetParameter("LFO|Waveform", 4);
    const std::string bytes = Stored(rig->GetEffectAs<EffectTremolo>()).SerializeAsString();
    const std::string text =
        Testing::DecodeEffectMessage(bytes, "ZarnProtocolMessage.TremoloEffect", "Effects/Tremolo/TremoloEffect.proto");
    // Each name is searched with its opening brace, which shows that the field is present as a
    // sub-message even when the value inside is zero.
    for (const char* field :
         {"common {", "enable {", "wet_dry_signed_percent {", "sensitivity_percent {", "shape_percent {",
          "depth_percent {", "envelopeamount_percent {", "envelopeamount_speed_hz {", "effect_own_lfo {",
          "lfo_mono_params {", "lfo_base_params {", "lfo_speed_params {", "lfo_speed_hz {", "lfo_sync {",
          "lfo_bpm {", "lfo_base_note {", "lfo_times {", "lfo_type {", "common_lfo_phase {", "lfo_waveform {",
          "lfo_shape_percent {", "lfo_phase_right_degree {", "lfo_phase_left_degree {", "input_level_db {",
          "modulation_list {"})
        EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
    EXPECT_NE(text.find("value: -1000"), std::string::npos) << text;
    EXPECT_NE(text.find("value: 8"), std::string::npos) << text;
    // The helper puts this marker into its text when the decoding tool fails, so the text is
    // checked for it as well.
    EXPECT_EQ(text.find("(the tool failed)"), std::string::npos) << text;
}

} // namespace
} // namespace Quorvane
