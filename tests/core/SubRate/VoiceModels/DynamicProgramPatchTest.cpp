/*
 * Checks DynamicProgramPatch, a slot whose type parameter decides which patch object it holds. The
 * tests switch the type, or read a stored message, and then look at the patch's class, name and
 * transpose. Type 0 gives the Off patch and type 1 the fixture's test model. Stored messages name
 * the model by UUID or, in an older form, by field number, and the last test follows a type change
 * on an active slot through its slot count and cost.
 */
#include <gtest/gtest.h>

#include <string>

#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/ProgramPatchOff.h"
#include "TestSupport/ProtocDecode.h"
#include "core/SubRate/VoiceModels/VoiceModelTestFixture.h"

namespace Quorvane::Testing {
namespace {

// A length-delimited field of the wire format (numbers below 2048, contents
// below 128 bytes).
std::string Field(int number, const std::string& contents)
{
    std::string bytes;
    // The tag is the field number shifted by three with wire type 2 in the low bits, written as a
    // varint with seven bits to a byte. Number 19 gives 154, so the bytes are 0x9A 0x01; number 1
    // gives the single byte 0x0A.
    unsigned tag = static_cast<unsigned>(number) << 3 | 2u;
    while (tag >= 0x80) {
        bytes += static_cast<char>((tag & 0x7F) | 0x80);
        tag >>= 7;
    }
    bytes += static_cast<char>(tag);
    // One byte is enough for the length because contents stay below 128 bytes; a longer length
    // would need a varint too.
    bytes += static_cast<char>(contents.size());
    return bytes + contents;
}

std::string Name(ParameterBase& parameter)
{
    return parameter.GetValue().GetString();
}

class DynamicProgramPatchTest : public VoiceModelTest {
protected:
    // The stored common settings of a test patch with "Transpose" `transpose`.
    std::string PatchData(int transpose)
    {
        // The data comes from a separate patch, so making it leaves the slot under test alone.
        auto patch = MakePatch();
        patch->GetTranspose().SetValue(ParameterValue(std::int32_t{transpose}), Object::DIRECT);
        std::string data;
        EXPECT_TRUE(patch->WriteToBuffer(data));
        return data;
    }
    std::string Written(DynamicProgramPatch& slot)
    {
        std::string bytes;
        EXPECT_TRUE(slot.WriteToBuffer(bytes));
        return bytes;
    }
    int Transpose(DynamicProgramPatch& slot) { return slot.GetPatch()->GetTranspose().GetIntValue(); }

};

TEST_F(DynamicProgramPatchTest, AFreshSlotIsAnOffPatchNamedAfterItsPositionUntilRenamed)
{
    DynamicProgramPatch slot(&track, 0);
    ASSERT_NE(slot.GetPatch(), nullptr);
    EXPECT_NE(dynamic_cast<ProgramPatchOff*>(slot.GetPatch()), nullptr);
    EXPECT_EQ(slot.GetTypeParameter().GetIntValue(), 0);
    EXPECT_EQ(slot.GetChildObject(0), &slot.GetNameParameter());
    EXPECT_STREQ(slot.GetChildObject(2)->GetName(), "Object");
    EXPECT_EQ(Name(slot.GetNameParameter()), "Patch 1");
    // The default name is the position plus one, so position 2 reads "Patch 3", and the position
    // is passed on to the patch as well.
    slot.SetPosition(2);
    EXPECT_EQ(Name(slot.GetNameParameter()), "Patch 3");
    EXPECT_EQ(slot.GetPatch()->GetPosition(), 2);
    // Once renamed, the slot keeps "Strings" through both a new position and a new type.
    slot.GetNameParameter().SetValue(ParameterValue("Strings"), Object::DIRECT);
    slot.SetPosition(0);
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    EXPECT_EQ(Name(slot.GetNameParameter()), "Strings");
}

TEST_F(DynamicProgramPatchTest, TypeTakesTheRegistryIndicesAndMakesTheirPatches)
{
    DynamicProgramPatch slot(&track, 0);
    const ParameterDescriptor* type = slot.GetTypeParameter().GetParameterDescriptor();
    EXPECT_EQ(type->GetMinimumInt(), 0);
    EXPECT_EQ(type->GetMaximumInt(), manager->GetVoiceModelCount() - 1);
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    EXPECT_NE(dynamic_cast<TestPatch*>(slot.GetPatch()), nullptr);
    EXPECT_EQ(slot.GetAudioPatch(), slot.GetPatch());
    EXPECT_EQ(&slot.GetPatch()->GetVoiceModel(), testModel);
}

TEST_F(DynamicProgramPatchTest, AnUnknownUuidGivesOffAndKeepsTheName)
{
    DynamicProgramPatch slot(&track, 0);
    // The slot starts with the test model, so that ending up with Off shows a real change.
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    ZarnProtocolMessage::VoiceModelPatch message;
    message.set_name("Lost Model");
    message.set_type_uuid(VoiceModelBase::MakeTypeUuid(42).ToBuffer());
    message.set_data(PatchData(5));
    // An unknown model is not a failure: the read returns true, takes the name and drops the data.
    EXPECT_TRUE(slot.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_NE(dynamic_cast<ProgramPatchOff*>(slot.GetPatch()), nullptr);
    EXPECT_EQ(Name(slot.GetNameParameter()), "Lost Model");

    // A UUID of another length is no model's either.
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    message.set_type_uuid("short");
    EXPECT_TRUE(slot.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_NE(dynamic_cast<ProgramPatchOff*>(slot.GetPatch()), nullptr);
}

TEST_F(DynamicProgramPatchTest, TheOlderFormTakesTheModelFromAnUndeclaredField)
{
    struct Case {
        const char* name;
        int field;
        bool test;
    };
    for (const Case& c : {Case{"field 19 is type 11", 19, true}, Case{"field 17 is no model", 17, false}}) {
        SCOPED_TRACE(c.name);
        DynamicProgramPatch slot(&track, 0);
        // These bytes are put together by hand because the message declares no such field; the
        // number itself tells the model and the contents are the patch data.
        const std::string stored = Field(1, "Old") + Field(c.field, PatchData(-7));
        EXPECT_TRUE(slot.ReadFromBuffer(stored));
        EXPECT_EQ(Name(slot.GetNameParameter()), "Old");
        if (c.test) {
            ASSERT_NE(dynamic_cast<TestPatch*>(slot.GetPatch()), nullptr);
            EXPECT_EQ(Transpose(slot), -7);
        } else {
            EXPECT_NE(dynamic_cast<ProgramPatchOff*>(slot.GetPatch()), nullptr);
        }
    }
    std::string data;
    // A message with no such field gives type 0, the Off model.
    EXPECT_EQ(DynamicProgramPatch::ReadLegacyModel(ZarnProtocolMessage::VoiceModelPatch(), data),
              VoiceModelBase::MakeTypeUuid(0));
}

TEST_F(DynamicProgramPatchTest, AStoredPatchOfTheSameModelKeepsThePatchObject)
{
    DynamicProgramPatch slot(&track, 0);
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    ProgramPatchBase* before = slot.GetPatch();
    ZarnProtocolMessage::VoiceModelPatch message;
    message.set_name("Same");
    message.set_type_uuid(testModel->GetTypeUuid().ToBuffer());
    message.set_data(PatchData(12));
    EXPECT_TRUE(slot.ReadFromBuffer(message.SerializeAsString()));
    // The same pointer shows that the data was read into the existing patch and no new one was
    // made.
    EXPECT_EQ(slot.GetPatch(), before);
    EXPECT_EQ(Transpose(slot), 12);
}

TEST_F(DynamicProgramPatchTest, DataThatDoesNotParseLeavesThePatchAndReportsFailure)
{
    DynamicProgramPatch slot(&track, 0);
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    slot.GetPatch()->GetTranspose().SetValue(ParameterValue(std::int32_t{3}), Object::DIRECT);
    ProgramPatchBase* before = slot.GetPatch();
    ZarnProtocolMessage::VoiceModelPatch message;
    message.set_name("Broken");
    message.set_type_uuid(testModel->GetTypeUuid().ToBuffer());
    // 0x1a is field 3 with a length, 0x7f claims 127 bytes and a single byte follows.
    message.set_data(std::string("\x1a\x7f\x01", 3));  // a field longer than the data
    EXPECT_FALSE(slot.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(slot.GetPatch(), before);
    EXPECT_EQ(Transpose(slot), 3);

    // A slot message that does not parse changes nothing at all.
    EXPECT_FALSE(slot.ReadFromBuffer(std::string("\x0a\x7f", 2)));
    // The name is "Broken" from the first read: a slot message that parses sets the name even when
    // its patch data then fails. So a false result does not mean that nothing changed.
    EXPECT_EQ(Name(slot.GetNameParameter()), "Broken");
}

TEST_F(DynamicProgramPatchTest, AStoredSlotDecodesWithProtocAndReadsBack)
{
    DynamicProgramPatch slot(&track, 0);
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    slot.GetNameParameter().SetValue(ParameterValue("Lead"), Object::DIRECT);
    slot.GetPatch()->GetTranspose().SetValue(ParameterValue(std::int32_t{-12}), Object::DIRECT);
    const std::string bytes = Written(slot);
    const std::string decoded = TestSupport::DecodeWithProtoc(bytes, "ZarnProtocolMessage.VoiceModelPatch",
                                                              "SubRate/VoiceModels/VoiceModelPatch.proto");
    EXPECT_NE(decoded.find("name: \"Lead\""), std::string::npos) << decoded;
    // protoc prints bytes in octal, so \013 is 11, the type number that the older form gives as
    // field 19. The UUID is 16 bytes long.
    EXPECT_NE(decoded.find("type_uuid: \"Zarn\\000\\000\\000\\000\\000\\007\\000\\000\\013\\000\\000\\000\""),
              std::string::npos)
        << decoded;
    EXPECT_NE(decoded.find("data: "), std::string::npos) << decoded;
    ZarnProtocolMessage::VoiceModelPatch message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    // The data field holds a serialized message of its own, so it needs a second decoding with its
    // own type.
    const std::string common = TestSupport::DecodeWithProtoc(message.data(), "ZarnProtocolMessage.VoiceModelPatchCommon",
                                                             "SubRate/VoiceModels/VoiceModelPatchCommon.proto");
    EXPECT_NE(common.find("transpose_semitones {\n  value: -12"), std::string::npos) << common;

    DynamicProgramPatch copy(&track, 1);
    EXPECT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(Name(copy.GetNameParameter()), "Lead");
    ASSERT_NE(dynamic_cast<TestPatch*>(copy.GetPatch()), nullptr);
    EXPECT_EQ(Transpose(copy), -12);
    // Equal bytes show that reading and writing again loses nothing, and that the copy's position,
    // 1 instead of 0, is not part of the stored form.
    EXPECT_EQ(Written(copy), bytes);

    // An Off slot writes type number 0 and no data.
    DynamicProgramPatch off(&track, 0);
    // ParseFromString clears the message first, so empty data here is not affected by what the
    // earlier slot left in it.
    ASSERT_TRUE(message.ParseFromString(Written(off)));
    EXPECT_EQ(message.type_uuid(), VoiceModelBase::MakeTypeUuid(0).ToBuffer());
    EXPECT_TRUE(message.data().empty());
}

TEST_F(DynamicProgramPatchTest, AnActiveSlotDeactivatesTheOldPatchAndActivatesTheNewOne)
{
    DynamicProgramPatch slot(&track, 0);
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    slot.ActivateSlot(false);
    EXPECT_EQ(slot.GetPatch()->GetActivationState(), DelayedActivationBase::RUNNING);
    // The count stays at 1 through both type changes below, so the old patch must give up its
    // place when the new one takes it.
    EXPECT_EQ(slots->GetUsedCount(), 1);
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    // The Off patch costs nothing but still takes a slot while active.
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 0u);
    EXPECT_EQ(slot.GetPatch()->GetActivationState(), DelayedActivationBase::RUNNING);
    slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
    // Going back to type 1 commits the test model's cost again, once, not on top of the earlier
    // commitment.
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 2100u);
    EXPECT_EQ(slots->GetUsedCount(), 1);
    // Deactivating gives back both the slot and the cost, so both counters end at 0.
    slot.DeactivateSlot();
    EXPECT_EQ(slots->GetUsedCount(), 0);
    EXPECT_EQ(mContext.GetSystemCost().GetBudget(FixedCostKind::SYNTHESIS).committed, 0u);
}

} // namespace
} // namespace Quorvane::Testing
