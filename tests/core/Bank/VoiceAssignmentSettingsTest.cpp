/*
 * Checks the settings that decide how notes are given voices: defaults, enablement, texts, and the
 * two outputs, a protocol message and the allocator's settings. Children are mostly written by Set
 * under a path such as "Hold Range|Top Key" and read back by Value or a typed getter. The mode
 * drives the enablement of three other children, whether it is set directly or recalled from a
 * message. The fixture installs a context with a note limit of 64 before a test body runs, and
 * that limit bounds the recalled note count.
 */
#include "Bank/VoiceAssignmentSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/MaxNumNotesDescriptor.h"
#include "Storage/ObjectListener.h"

namespace Quorvane {
namespace {

using Message = ZarnProtocolMessage::VoiceAssignmentSettings;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Keeps the name of each object it is told about in call order, so one vector comparison checks
// which objects were told, how often and in which order.
class EnablementRecorder : public ObjectListener {
public:
    void ObjectEnablementChanged(Object* object) override { changes.push_back(object->GetName()); }
    std::vector<std::string> changes;
};

// The constructor body runs after mContext and mInstall exist, so the limit goes into an installed
// context. mInstall is declared last and so destroyed first, while the context it points to is
// still alive.
class VoiceAssignmentSettingsTest : public testing::Test {
protected:
    VoiceAssignmentSettingsTest() { mContext.GetComponents().Emplace<ProductNoteLimit>().limit = 64; }

    static int Value(VoiceAssignmentSettings& settings, const char* path)
    {
        Object* object = settings.FindObjectByPath(path);
        // EXPECT is used because ASSERT needs a function returning void. A wrong path records a
        // failure and gives -1, which no test here expects as a value.
        EXPECT_NE(object, nullptr) << path;
        return object ? object->GetValue().GetAsInt() : -1;
    }
    static void Set(VoiceAssignmentSettings& settings, const char* path, int value)
    {
        Object* object = settings.FindObjectByPath(path);
        // A failed ASSERT leaves only this helper, not the calling test, whose next lines still
        // run with the old value.
        ASSERT_NE(object, nullptr) << path;
        object->SetValue(Int(value), Object::DIRECT);
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(VoiceAssignmentSettingsTest, ChildrenInOrderWithTheirDefaults)
{
    VoiceAssignmentSettings settings;
    EXPECT_STREQ(settings.GetName(), "Voice Assign");
    struct Child {
        const char* name;
        int value;  // -1: not a value
        bool enabled;
    };
    // The default mode 0 is Poly, which is why Mono Legato and Mono Priority begin disabled and
    // Max # of Notes enabled. Chord and Hold Range carry -1 because their content lies in their
    // own children, checked further down.
    const Child children[] = {
        {"Stealing Priority", 0, true}, {"Voice Assign Mode", 0, true}, {"Single Trigger", 0, true},
        {"Max # of Notes", 0, true},    {"Mono Legato", 0, false},      {"Mono Priority", 2, false},
        {"# of Unison Voices", 1, true}, {"Unison Detune", 0, true},    {"Unison Thickness", 0, true},
        {"Unison Stereo Spread", 0, true}, {"Chord", -1, true},         {"Chord Mode", 0, true},
        {"Hold", 0, true},              {"Hold Range", -1, true},
    };
    // Has to be an ASSERT: with more children than table rows, the loop below would read past the
    // end of the array.
    ASSERT_EQ(settings.GetNumChildren(), static_cast<int>(std::size(children)));
    for (int i = 0; i < settings.GetNumChildren(); ++i) {
        SCOPED_TRACE(children[i].name);
        Object* child = settings.GetChildObject(i);
        EXPECT_STREQ(child->GetName(), children[i].name);
        EXPECT_EQ(child->IsEnabled(), children[i].enabled);
        if (children[i].value >= 0) {
            EXPECT_EQ(child->GetValue().GetAsInt(), children[i].value);
        }
    }
    EXPECT_EQ(settings.GetChord().GetNumChildren(), 0);
    EXPECT_EQ(Value(settings, "Hold Range|Bottom Key"), 0);
    EXPECT_EQ(Value(settings, "Hold Range|Top Key"), 127);
    EXPECT_TRUE(settings.GetHoldRange().IsLinking());
    // Only the unison count, detune, spread, thickness and chord mode take
    // modulations.
    EXPECT_TRUE(settings.GetNumUnisonVoices().CanModulate());
    EXPECT_TRUE(settings.GetUnisonDetune().CanModulate());
    EXPECT_TRUE(settings.GetChordMode().CanModulate());
    EXPECT_FALSE(settings.GetMode().CanModulate());
    EXPECT_FALSE(settings.GetMonoPriority().CanModulate());
    EXPECT_FALSE(settings.GetMaxNumNotes().CanModulate());
    EXPECT_FALSE(settings.GetHold().CanModulate());
}

TEST_F(VoiceAssignmentSettingsTest, TheModeDecidesWhatIsEnabledAndEachChangeIsToldOnce)
{
    VoiceAssignmentSettings settings;
    EnablementRecorder recorder;
    for (Object* object : {static_cast<Object*>(&settings.GetMaxNumNotes()),
                           static_cast<Object*>(&settings.GetMonoLegato()),
                           static_cast<Object*>(&settings.GetMonoPriority())})
        object->AddListener(&recorder);
    struct Step {
        int mode;
        bool maxNotes, legato, priority;
        std::vector<std::string> told;
    };
    // Each mode is set twice in a row. The first step leaves the default 0 for 1 and flips all
    // three children, so three names are told; the repeat flips nothing and must tell nothing. The
    // way back to 0 follows the same rule.
    const Step steps[] = {
        {1, false, true, true, {"Max # of Notes", "Mono Legato", "Mono Priority"}},
        {1, false, true, true, {}},
        {0, true, false, false, {"Max # of Notes", "Mono Legato", "Mono Priority"}},
        {0, true, false, false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mode);
        recorder.changes.clear();
        Set(settings, "Voice Assign Mode", step.mode);
        EXPECT_EQ(settings.GetMaxNumNotes().IsEnabled(), step.maxNotes);
        EXPECT_EQ(settings.GetMonoLegato().IsEnabled(), step.legato);
        EXPECT_EQ(settings.GetMonoPriority().IsEnabled(), step.priority);
        EXPECT_EQ(recorder.changes, step.told);
    }
    // Other children leave the enablement alone.
    recorder.changes.clear();
    Set(settings, "Hold", 1);
    Set(settings, "Single Trigger", 1);
    EXPECT_TRUE(recorder.changes.empty());
    // recorder is declared after settings and so destroyed before it. Removing it here leaves the
    // three objects no pointer to a dead listener.
    for (Object* object : {static_cast<Object*>(&settings.GetMaxNumNotes()),
                           static_cast<Object*>(&settings.GetMonoLegato()),
                           static_cast<Object*>(&settings.GetMonoPriority())})
        object->RemoveListener(&recorder);
}

// A message without mono_priority must give 2 (Last), while one that holds the field with 0 must
// give 0 (Low). Recall therefore has to look at the presence of the field and not only at its
// number.
TEST_F(VoiceAssignmentSettingsTest, AMissingMonoPriorityRecallsAsLast)
{
    struct Case {
        const char* what;
        bool defaultInstance;
        bool hasPriority;
        int stored;
        int priority;
    };
    const Case cases[] = {
        {"no mono_priority", false, false, 0, 2},
        {"mono_priority 0", false, true, 0, 0},
        {"mono_priority 1", false, true, 1, 1},
        {"mono_priority 2", false, true, 2, 2},
        {"a stored number outside the list", false, true, 9, 2},
        {"the default instance", true, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceAssignmentSettings settings;
        // Starts from 1, which differs from the fallback 2, so a Recall that merely left the old
        // value alone would be caught.
        Set(settings, "Mono Priority", 1);
        Message message;
        message.mutable_mode()->set_value(1);
        if (c.hasPriority)
            message.mutable_mono_priority()->set_value(c.stored);
        // Both branches are lvalues of the same class, so the result is a const reference and
        // Recall is given the default instance itself, not a copy.
        settings.Recall(c.defaultInstance ? Message::default_instance() : message);
        EXPECT_EQ(Value(settings, "Mono Priority"), c.priority);
    }
}

TEST_F(VoiceAssignmentSettingsTest, StoredValuesReadBackThroughTheirDescriptors)
{
    struct Case {
        const char* what;
        void (*fill)(Message&);
        const char* path;
        int value;
    };
    // Amounts out of range go to the nearest limit: 17 voices become 16, 150 percent becomes 100,
    // -5 becomes 0, and 80 notes become the fixture's 64. A mode is a choice from a list, so the
    // unknown 7 gives the default 0 rather than the nearest entry. A hold range that stores only
    // its minimum still has 127 as its top.
    const Case cases[] = {
        {"absent mode", [](Message&) {}, "Voice Assign Mode", 0},
        {"stored mode 7", [](Message& m) { m.mutable_mode()->set_value(7); }, "Voice Assign Mode", 0},
        {"stored mode 1", [](Message& m) { m.mutable_mode()->set_value(1); }, "Voice Assign Mode", 1},
        {"absent unison count", [](Message&) {}, "# of Unison Voices", 1},
        {"unison count 17", [](Message& m) { m.mutable_num_unison_voices()->set_value(17); }, "# of Unison Voices",
         16},
        {"thickness 150", [](Message& m) { m.mutable_unison_thickness_percent()->set_value(150.0f); },
         "Unison Thickness", 100},
        {"spread -5", [](Message& m) { m.mutable_unison_stereo_spread_unsigned_percent()->set_value(-5.0f); },
         "Unison Stereo Spread", 0},
        {"detune 12.4", [](Message& m) { m.mutable_unison_detune_cents()->set_value(12.4f); }, "Unison Detune",
         12},
        {"max notes 80", [](Message& m) { m.mutable_max_num_notes()->set_value(80); }, "Max # of Notes", 64},
        {"absent hold range", [](Message&) {}, "Hold Range|Top Key", 127},
        {"hold range without max", [](Message& m) { m.mutable_hold_range()->mutable_min()->set_value(20); },
         "Hold Range|Top Key", 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceAssignmentSettings settings;
        Message message;
        c.fill(message);
        settings.Recall(message);
        EXPECT_EQ(Value(settings, c.path), c.value);
    }
}

TEST_F(VoiceAssignmentSettingsTest, StoreThenRecallGivesTheSameMessage)
{
    VoiceAssignmentSettings original;
    // Each value set here differs from its default, such as Mono Priority 0 against 2 or Top Key
    // 60 against 127, so a field lost on the way would show.
    Set(original, "Stealing Priority", 1);
    Set(original, "Voice Assign Mode", 1);
    Set(original, "Single Trigger", 1);
    Set(original, "Max # of Notes", 12);
    Set(original, "Mono Legato", 1);
    Set(original, "Mono Priority", 0);
    Set(original, "# of Unison Voices", 4);
    Set(original, "Unison Detune", 35);
    Set(original, "Unison Thickness", 40);
    Set(original, "Unison Stereo Spread", 75);
    Set(original, "Chord Mode", 1);
    Set(original, "Hold", 1);
    Set(original, "Hold Range|Bottom Key", 36);
    Set(original, "Hold Range|Top Key", 60);
    ASSERT_EQ(original.GetChord().CreateChildObject(-1, 2, Object::DIRECT), 2);

    Message stored;
    original.Store(stored);
    // FindFieldByName returns null for an unknown name, and the reflection calls below need a real
    // descriptor, hence the ASSERT.
    const google::protobuf::FieldDescriptor* deprecated = Message::descriptor()->FindFieldByName("deprecated_field");
    ASSERT_NE(deprecated, nullptr);
    EXPECT_FALSE(stored.GetReflection()->HasField(stored, deprecated));
    EXPECT_EQ(stored.chord().note_size(), 2);
    EXPECT_EQ(stored.unison_detune_cents().value(), 35.0f);
    EXPECT_EQ(stored.unison_thickness_percent().value(), 40.0f);
    EXPECT_EQ(stored.hold_range().min().value(), 36);
    EXPECT_EQ(stored.hold_range().max().value(), 60);

    VoiceAssignmentSettings copy;
    copy.Recall(stored);
    Message again;
    copy.Store(again);
    EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
    // Recall has to bring the enablement along with the mode: the copy became Mono without any
    // call of Set.
    EXPECT_FALSE(copy.GetMaxNumNotes().IsEnabled());
    EXPECT_TRUE(copy.GetMonoPriority().IsEnabled());

    // A stored deprecated field is not read (nor written again).
    Message withDeprecated = stored;
    auto* deprecatedValue = static_cast<ZarnProtocolMessage::IntParameter*>(
        withDeprecated.GetReflection()->MutableMessage(&withDeprecated, deprecated));
    deprecatedValue->set_value(5);
    VoiceAssignmentSettings third;
    third.Recall(withDeprecated);
    Message thirdStored;
    third.Store(thirdStored);
    // Equal bytes show that the 5 was dropped; had it been kept, the field would appear in this
    // output.
    EXPECT_EQ(thirdStored.SerializeAsString(), stored.SerializeAsString());
}

TEST_F(VoiceAssignmentSettingsTest, ValuesShowTheirTexts)
{
    VoiceAssignmentSettings settings;
    struct Case {
        Object* object;
        int value;
        const char* text;
    };
    // GetValueAsText converts the value it is handed, so the objects need not be set first. For
    // Max # of Notes, 0 is the special entry "Dynamic", while 12 shows as digits; the lines after
    // the loop check the way back from text.
    const Case cases[] = {
        {&settings.GetMode(), 0, "Poly"},
        {&settings.GetMode(), 1, "Mono"},
        {&settings.GetMonoPriority(), 0, "Low"},
        {&settings.GetMonoPriority(), 1, "High"},
        {&settings.GetMonoPriority(), 2, "Last"},
        {&settings.GetMaxNumNotes(), 0, "Dynamic"},
        {&settings.GetMaxNumNotes(), 12, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.object->GetValueAsText(Int(c.value)), c.text);
    }
    Object& maxNotes = settings.GetMaxNumNotes();
    EXPECT_EQ(maxNotes.ConvertTextToValue("Dynamic").GetAsInt(), 0);
    EXPECT_EQ(maxNotes.ConvertTextToValue("12").GetAsInt(), 12);
}

TEST_F(VoiceAssignmentSettingsTest, FillsTheAllocatorSettings)
{
    VoiceAssignmentSettings settings;
    TimbreVoiceAllocator::Settings poly;
    // Begins at -1 so that the Poly result must have been written by the call and cannot be left
    // over from before.
    poly.mode = -1;
    settings.FillAllocatorSettings(poly);
    EXPECT_EQ(poly.mode, TimbreVoiceAllocator::Settings::MODE_POLY);
    EXPECT_EQ(poly.maxNotes, 0);
    EXPECT_EQ(poly.monoPriority, TimbreVoiceAllocator::Settings::MONO_PRIORITY_LAST);
    EXPECT_FALSE(poly.hold);
    EXPECT_EQ(poly.holdBottom, 0);
    EXPECT_EQ(poly.holdTop, 127);

    Set(settings, "Stealing Priority", 1);
    Set(settings, "Voice Assign Mode", 1);
    Set(settings, "Single Trigger", 1);
    // Mode 1 disables this child, yet its value is still set and passed on: 8 arrives in maxNotes
    // below. Enablement does not filter what the allocator is given.
    Set(settings, "Max # of Notes", 8);
    Set(settings, "Mono Legato", 1);
    Set(settings, "Mono Priority", 1);
    Set(settings, "Hold", 1);
    Set(settings, "Hold Range|Bottom Key", 40);
    Set(settings, "Hold Range|Top Key", 50);
    TimbreVoiceAllocator::Settings mono;
    settings.FillAllocatorSettings(mono);
    EXPECT_EQ(mono.mode, TimbreVoiceAllocator::Settings::MODE_MONO);
    EXPECT_EQ(mono.maxNotes, 8);
    EXPECT_TRUE(mono.monoLegato);
    EXPECT_EQ(mono.monoPriority, TimbreVoiceAllocator::Settings::MONO_PRIORITY_HIGH);
    EXPECT_TRUE(mono.stealingPriority);
    EXPECT_TRUE(mono.singleTrigger);
    EXPECT_TRUE(mono.hold);
    EXPECT_EQ(mono.holdBottom, 40);
    EXPECT_EQ(mono.holdTop, 50);
}

} // namespace
} // namespace Quorvane
