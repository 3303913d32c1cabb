/*
 * Checks that modulator lists survive being stored: slots with their types, names, switches,
 * nested processors and the routings between them. Lists are built through the parameter tree,
 * written to the common patch message, read into another owner and written again, and the two
 * serialized messages must be equal. The program's list and a voice's list go into separate
 * repeated fields of the same message. Types have to be set before a slot's object is fetched and
 * cast, because the type decides which object the slot holds.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "SubRate/VoiceModels/VoiceModelPatchCommon.pb.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane {
namespace StoredModulatorListTests {

using Testing::Int;
using Testing::ModulatorTreeTest;
using Testing::ProgramModulators;

// The type number for which a slot holds a ModulationProcessor. The unchecked casts in both tests
// depend on it.
constexpr int kProcessor = 8;

// An owner's modulator lists as the patch's common message stores them,
// written to a file (modulator-lists.bin in the test's temporary folder;
// `protoc --decode=ZarnProtocolMessage.VoiceModelPatchCommon` shows it) and
// read back into a second owner unchanged.
TEST_F(ModulatorTreeTest, StoredListsRoundTripThroughAFile)
{
    AddSlots(2);
    Slot(0).GetTypeParameter().SetValue(Int(kProcessor), Object::DIRECT);
    auto& processor = *static_cast<ModulationProcessor*>(Slot(0).GetObject());
    processor.GetSource().SetValue(Int(5), Object::DIRECT);  // CC 1 (+)
    processor.GetProcessors().CreateChildObject(-1, 2, Object::DIRECT);
    // Fetches the child by index on each use; the list holds the two processes created above, so 0
    // and 1 are valid.
    auto slot = [&](int i) { return static_cast<DynamicModulationProcess*>(processor.GetProcessors().GetChildObject(i)); };
    slot(0)->GetTypeParameter().SetValue(Int(static_cast<int>(ModulationProcessType::Smooth)), Object::DIRECT);
    // The parameter's own number is not what gets stored: 750 here is written as 1.0 second, which
    // is checked after the read.
    slot(0)->GetObject()->FindChildByName("Attack")->SetValue(Int(750), Object::DIRECT);
    slot(1)->GetTypeParameter().SetValue(Int(static_cast<int>(ModulationProcessType::Quantize)), Object::DIRECT);
    slot(1)->GetBypass().SetValue(Int(1), Object::DIRECT);
    // This slot gets a name and is disabled but has no type, so it covers an entry whose type
    // member stays unset.
    Slot(1).GetNameParameter().SetValue(ParameterValue("Spare"), Object::DIRECT);
    Slot(1).GetEnable().SetValue(Int(0), Object::DIRECT);

    VoiceModulators voices(&owner, 0, nullptr);
    voices.GetModulators().CreateChildObject(-1, 1, Object::DIRECT);
    voices.GetModulators().GetSlot(0)->GetTypeParameter().SetValue(Int(kProcessor), Object::DIRECT);

    ZarnProtocolMessage::VoiceModelPatchCommon stored;
    voices.GetModulators().WriteToMessage(*stored.mutable_voice_modulator());
    List().WriteToMessage(*stored.mutable_common_modulator());
    const std::string path = testing::TempDir() + "modulator-lists.bin";
    {
        // The inner block closes the stream, which flushes the file before it is opened for
        // reading.
        std::ofstream out(path, std::ios::binary);
        ASSERT_TRUE(stored.SerializeToOstream(&out));
    }

    ZarnProtocolMessage::VoiceModelPatchCommon read;
    {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(read.ParseFromIstream(&in));
    }
    ASSERT_EQ(read.common_modulator_size(), 2);
    const ZarnProtocolMessage::Modulator& first = read.common_modulator(0);
    // The test never names this slot; the name comes from the owner, the type and the number, and
    // is stored like one that was typed in.
    EXPECT_EQ(first.name(), "Program Mod Processor 1");
    EXPECT_TRUE(first.enable().value());
    ASSERT_TRUE(first.has_modulation_processor());
    EXPECT_EQ(first.modulation_processor().source().type(), 1);
    ASSERT_EQ(first.modulation_processor().process_size(), 2);
    EXPECT_FLOAT_EQ(first.modulation_processor().process(0).smooth().attack_secs(), 1.0f);
    EXPECT_TRUE(first.modulation_processor().process(1).bypass().value());
    // The step count was not set above either, so values left at their defaults are written too.
    EXPECT_EQ(first.modulation_processor().process(1).quantize().steps(), 2);
    EXPECT_EQ(read.common_modulator(1).name(), "Spare");
    EXPECT_EQ(read.common_modulator(1).modulator_type_case(), ZarnProtocolMessage::Modulator::MODULATOR_TYPE_NOT_SET);
    EXPECT_EQ(read.voice_modulator(0).name(), "Voice Mod Processor 1");

    ProgramModulators copy{nullptr, "Modulation Source Program", "Modulation Target Program", 447, 574, "Program"};
    copy.GetModulators().ReadFromMessage(read.common_modulator());
    ZarnProtocolMessage::VoiceModelPatchCommon again;
    copy.GetModulators().WriteToMessage(*again.mutable_common_modulator());
    // Fills the voice half from the list it was first taken from, so that the complete messages
    // can be compared.
    voices.GetModulators().WriteToMessage(*again.mutable_voice_modulator());
    EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
}

// A routing that names a later slot of the same list is read before that
// slot has its type: it keeps its id and finds the slot once the slot is
// read, in a common list (an output other than the first) and in a voice
// list (which offers only slots that are not Off).
TEST_F(ModulatorTreeTest, RoutingsToLaterSlotsSurviveARecall)
{
    // A type with several outputs, needed so that the routing can name one other than the first.
    constexpr int kVectorEG = 9;
    AddSlots(2);
    Slot(0).GetTypeParameter().SetValue(Int(kProcessor), Object::DIRECT);
    Slot(1).GetTypeParameter().SetValue(Int(kVectorEG), Object::DIRECT);
    static_cast<ModulationProcessor*>(Slot(0).GetObject())->GetSource().SetValue(Int(Id(1, 2)), Object::DIRECT);

    VoiceModulators voices(&owner, 0, nullptr);
    voices.GetModulators().CreateChildObject(-1, 2, Object::DIRECT);
    // Both slots get their type before the source is chosen, because a voice list offers only
    // slots that are not Off.
    for (int i = 0; i < 2; ++i)
        voices.GetModulators().GetSlot(i)->GetTypeParameter().SetValue(Int(kProcessor), Object::DIRECT);
    static_cast<ModulationProcessor*>(voices.GetModulators().GetSlot(0)->GetObject())
        ->GetSource()
        .SetValue(Int(707), Object::DIRECT);  // voice slot 1

    ZarnProtocolMessage::VoiceModelPatchCommon stored;
    List().WriteToMessage(*stored.mutable_common_modulator());
    voices.GetModulators().WriteToMessage(*stored.mutable_voice_modulator());

    ProgramModulators copy{nullptr, "Modulation Source Program", "Modulation Target Program", 447, 574, "Program"};
    copy.GetModulators().ReadFromMessage(stored.common_modulator());
    ModulationSourceSelector& common =
        static_cast<ModulationProcessor*>(copy.GetModulators().GetSlot(0)->GetObject())->GetSource();
    EXPECT_EQ(common.GetSourceId(), Id(1, 2));
    // The pointer must lead to the copy's own slot 1, not to the slot of the list that was stored.
    EXPECT_EQ(common.GetCachedSource(), copy.GetModulators().GetSlot(1));
    // Exactly one: the selector attaches when the slot has been read, and the earlier unresolved
    // read must not leave a second attachment.
    EXPECT_EQ(copy.GetModulators().GetSlot(1)->GetAttachedSelectorCount(), 1);

    // Built on `copy` after its common list has been read, so the voice list is recalled under the
    // new owner.
    VoiceModulators voiceCopy(&copy, 0, nullptr);
    voiceCopy.GetModulators().ReadFromMessage(stored.voice_modulator());
    ModulationSourceSelector& voice =
        static_cast<ModulationProcessor*>(voiceCopy.GetModulators().GetSlot(0)->GetObject())->GetSource();
    EXPECT_EQ(voice.GetSourceId(), 707);
    EXPECT_EQ(voice.GetCachedSource(), voiceCopy.GetModulators().GetSlot(1));

    ZarnProtocolMessage::VoiceModelPatchCommon again;
    copy.GetModulators().WriteToMessage(*again.mutable_common_modulator());
    voiceCopy.GetModulators().WriteToMessage(*again.mutable_voice_modulator());
    // An id dropped or replaced while its slot was still missing would show up as a difference
    // here.
    EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
}

} // namespace StoredModulatorListTests
} // namespace Quorvane
