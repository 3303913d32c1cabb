#include "SubRate/VoiceModels/VoiceModelPatchRemapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Bank/Program.pb.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"
#include "VoiceModelTestFixture.h"

namespace Quorvane::Testing {
namespace {

namespace Msg = ZarnProtocolMessage;

// A model that rewrites every patch's data to its own tag, counting one
// change and logging the size of the table it was given.
class TaggingModel final : public TestVoiceModel {
public:
    TaggingModel(int typeNumber, const char* tag) : TestVoiceModel(typeNumber, tag), mTag(tag) {}
    using TestVoiceModel::RemapMultiSampleReferences;
    int RemapMultiSampleReferences(std::string& data, const std::map<Uuid, Uuid>& table, std::string& log) override
    {
        data = mTag;
        log += mTag + " saw " + std::to_string(table.size()) + "\n";
        return 1;
    }

private:
    const std::string mTag;
};

Msg::Program ProgramWithPatches(std::initializer_list<std::string> typeUuids)
{
    Msg::Program program;
    for (const std::string& type : typeUuids) {
        Msg::VoiceModelPatch* patch = program.add_patch();
        patch->set_type_uuid(type);
        patch->set_data("old");
    }
    return program;
}

std::string TypeUuid(int typeNumber)
{
    return VoiceModelBase::MakeTypeUuid(typeNumber).ToBuffer();
}

// Each patch goes to the model of its type; a type no model has, or a type
// UUID of another length, goes to the first model (Off), which like the
// product's models changes nothing and answers 0.
TEST(VoiceModelPatchRemapperTest, APatchIsRemappedByTheModelOfItsType)
{
    VoiceModelManager manager;
    ASSERT_TRUE(manager.RegisterVoiceModel(std::make_unique<TaggingModel>(11, "eleven")));
    ASSERT_TRUE(manager.RegisterVoiceModel(std::make_unique<TaggingModel>(12, "twelve")));
    ASSERT_TRUE(manager.RegisterVoiceModel(std::make_unique<TestVoiceModel>(13, "plain")));
    Msg::Program program =
        ProgramWithPatches({TypeUuid(12), TypeUuid(11), TypeUuid(99), "short", TypeUuid(0), TypeUuid(13)});
    const MultiSampleRemap::Table table{{Uuid(), Uuid()}};
    std::string log;

    EXPECT_EQ(MultiSampleRemap::Remap(program, table, log), 2);
    EXPECT_EQ(program.patch(0).data(), "twelve");
    EXPECT_EQ(program.patch(1).data(), "eleven");
    for (int i = 2; i < program.patch_size(); ++i)
        EXPECT_EQ(program.patch(i).data(), "old") << i;
    EXPECT_EQ(log, "twelve saw 1\neleven saw 1\n");
}

// The manager's remapper is the library's while the manager lives; a newer
// manager's takes its place and stays when the older one goes.
TEST(VoiceModelPatchRemapperTest, TheRemapperLivesWithItsManager)
{
    const auto remapped = [] {
        Msg::Program program = ProgramWithPatches({TypeUuid(11)});
        std::string log;
        const int count = MultiSampleRemap::Remap(program, {}, log);
        return count == 1 ? program.patch(0).data() : std::string();
    };
    auto first = std::make_unique<VoiceModelManager>();
    ASSERT_TRUE(first->RegisterVoiceModel(std::make_unique<TaggingModel>(11, "first")));
    EXPECT_EQ(remapped(), "first");
    auto second = std::make_unique<VoiceModelManager>();
    ASSERT_TRUE(second->RegisterVoiceModel(std::make_unique<TaggingModel>(11, "second")));
    EXPECT_EQ(remapped(), "second");
    first.reset();
    EXPECT_EQ(remapped(), "second");
    second.reset();
    EXPECT_EQ(remapped(), "");
}

} // namespace
} // namespace Quorvane::Testing
