/*
 * Checks that a patch of the model survives storage: as a slot's bytes, as text printed by protoc,
 * and read back into a second slot. MakeSlot fills a slot with values away from their defaults,
 * Written turns an object into bytes, and Decode hands bytes to protoc. The slot message carries
 * the patch's own message as raw bytes in its data field, so decoding takes two passes, outer
 * message first. The last two tests skip the slot and read straight into the fixture's patch.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"
#include "ProgramPatchTessal8TestFixture.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/VoiceModelPatch.pb.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "VoiceModels/Tessal8/Tessal8Model.pb.h"

namespace Quorvane {
namespace {

using Testing::ProgramPatchTessal8Test;

// What protoc prints for `bytes` as `type`, with the product's schema folder
// on the import path beside core/.
std::string Decode(const std::string& bytes, const std::string& type, const std::string& protoFile)
{
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file. Calls within one process share the name, so they must not overlap.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("tessal8-decode-" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // protoc opens the file.
    std::ofstream(file, std::ios::binary) << bytes;
    const std::filesystem::path root = TestSupport::SourceRoot();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (root / "core").string(),
                              "--proto_path=" + (root / "Modules").string(), "--decode=" + type, protoFile},
                             file.string(), true)
            .Transcript();
    std::filesystem::remove(file);
    return decoded;
}

// Uses EXPECT_TRUE because a fatal gtest assertion cannot stand in a function that returns a
// value.
std::string Written(Object& object)
{
    std::string bytes;
    EXPECT_TRUE(object.WriteToBuffer(bytes));
    return bytes;
}

class ProgramPatchTessal8StorageTest : public ProgramPatchTessal8Test {
protected:
    // A slot in the first position holding a patch of the product's model
    // with a few values away from their defaults.
    void MakeSlot(DynamicProgramPatch& slot)
    {
        // The type goes first: the cast below needs a slot that already holds this model's patch.
        // The value 1 equals the model's index in the manager, not its type number 11.
        slot.GetTypeParameter().SetValue(ParameterValue(std::int32_t{1}), Object::DIRECT);
        slot.GetNameParameter().SetValue(ParameterValue("Lead"), Object::DIRECT);
        auto* tessal8 = dynamic_cast<ProgramPatchTessal8*>(slot.GetPatch());
        ASSERT_NE(tessal8, nullptr);
        SetInt(tessal8->GetTranspose(), -12);
        SetInt(tessal8->GetAmpEG().GetLevel(EGBase::kSlopeGroup), 30);
        SetInt(tessal8->GetAmp().GetLevel(), 80);
        SetInt(tessal8->GetFilter().GetTypeParameter(), 4);
        SetInt(tessal8->GetPitch().GetPortamento(), 1);
    }
};

TEST_F(ProgramPatchTessal8StorageTest, TheStorageTypeIsTheShortMessageName)
{
    EXPECT_STREQ(patch->GetStorageTypeName(), "Tessal8Model");
    EXPECT_TRUE(patch->IsStorable());
}

TEST_F(ProgramPatchTessal8StorageTest, AStoredSlotDecodesWithProtocWithAllSixFields)
{
    DynamicProgramPatch slot(&track, 0);
    MakeSlot(slot);
    const std::string bytes = Written(slot);
    const std::string decoded =
        Decode(bytes, "ZarnProtocolMessage.VoiceModelPatch", "SubRate/VoiceModels/VoiceModelPatch.proto");
    EXPECT_NE(decoded.find("name: \"Lead\""), std::string::npos) << decoded;
    // protoc prints unprintable bytes as three-digit octal escapes, so \013 is the value 11.
    EXPECT_NE(decoded.find("type_uuid: \"Zarn\\000\\000\\000\\000\\000\\007\\000\\000\\013\\000\\000\\000\""),
              std::string::npos)
        << decoded;

    // The inner message is taken from a parsed object because the decoded text holds its bytes
    // only in escaped form.
    ZarnProtocolMessage::VoiceModelPatch message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    const std::string data =
        Decode(message.data(), "ZarnProtocolMessage.Tessal8Model", "VoiceModels/Tessal8/Tessal8Model.proto");
    // The space and brace matter: "amp {" does not match inside "amp_eg {", so each needs its own
    // hit.
    for (const char* field : {"common {", "amp_eg {", "osc {", "filter {", "amp {", "pitch {"})
        EXPECT_NE(data.find(field), std::string::npos) << field << "\n" << data;
    EXPECT_NE(data.find("transpose_semitones {\n    value: -12"), std::string::npos) << data;
    EXPECT_EQ(data.find("the tool failed"), std::string::npos) << data;

    // A text search would also accept a nested field of the same name; these checks accept only
    // the top-level ones.
    ZarnProtocolMessage::Tessal8Model model;
    ASSERT_TRUE(model.ParseFromString(message.data()));
    EXPECT_TRUE(model.has_common());
    EXPECT_TRUE(model.has_amp_eg());
    EXPECT_TRUE(model.has_osc());
    EXPECT_TRUE(model.has_filter());
    EXPECT_TRUE(model.has_amp());
    EXPECT_TRUE(model.has_pitch());
}

TEST_F(ProgramPatchTessal8StorageTest, AWrittenSlotReadsBackToTheSameValues)
{
    DynamicProgramPatch slot(&track, 0);
    MakeSlot(slot);
    const std::string bytes = Written(slot);

    // The copy has index 1 and the original index 0, so equal bytes at the end also show that the
    // index does not change what is written.
    DynamicProgramPatch copy(&track, 1);
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    auto* read = dynamic_cast<ProgramPatchTessal8*>(copy.GetPatch());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetTranspose().GetIntValue(), -12);
    EXPECT_EQ(read->GetAmpEG().GetLevel(EGBase::kSlopeGroup).GetIntValue(), 30);
    EXPECT_EQ(read->GetAmp().GetLevel().GetIntValue(), 80);
    EXPECT_EQ(read->GetFilter().GetTypeParameter().GetIntValue(), 4);
    EXPECT_TRUE(read->GetPitch().GetPortamento().IsOn());
    EXPECT_EQ(Written(copy), bytes);
}

TEST_F(ProgramPatchTessal8StorageTest, DataThatDoesNotParseLeavesThePatchUnchanged)
{
    SetInt(patch->GetTranspose(), 5);
    const std::string before = Written(*patch);
    // Each 0xff byte has the varint continuation bit set, so the first tag does not end and
    // parsing has to fail.
    EXPECT_FALSE(patch->ReadFromBuffer(std::string("\xff\xff\xff", 3)));
    EXPECT_EQ(patch->GetTranspose().GetIntValue(), 5);
    EXPECT_EQ(Written(*patch), before);
}

TEST_F(ProgramPatchTessal8StorageTest, AnEmptyMessageReadsEveryPartAsItsDefaultMessage)
{
    // Moves the value off its default, so that the 0 below can only come from the read.
    SetInt(patch->GetTranspose(), 5);
    ASSERT_TRUE(patch->ReadFromBuffer(std::string()));
    EXPECT_EQ(patch->GetTranspose().GetIntValue(), 0);
    ZarnProtocolMessage::Tessal8Model model;
    // Writing sets all six sub-messages, even those that hold nothing but defaults.
    ASSERT_TRUE(model.ParseFromString(Written(*patch)));
    EXPECT_TRUE(model.has_common() && model.has_amp_eg() && model.has_osc() && model.has_filter() &&
                model.has_amp() && model.has_pitch());
}

} // namespace
} // namespace Quorvane
