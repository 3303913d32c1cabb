#include "platform/EngineComponents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Bank/EngineSoundLibraryPools.h"
#include "Bank/Program.pb.h"
#include "Database/MultiSampleRemap.h"
#include "Engine/EngineContext.h"
#include "Products/Tessal8/MainLib/VoiceModelTessal8.h"
#include "core/Engine/EngineContextSandbox.h"
#include "platform/DefaultVoiceProduct.h"

namespace Quorvane::Testing {
namespace {

namespace Msg = ZarnProtocolMessage;

// The program's set-up as the sound library sees it: the engine's pools and
// the product's voice models.
class EngineComponentsLibraryTest : public EngineContextSandbox {};

TEST_F(EngineComponentsLibraryTest, ThePoolsAreTheLibrarysWhileTheContextLives)
{
    SoundLibrary* library = Build();
    ASSERT_NE(library, nullptr);
    {
        Context::ScopedInstall install(mContext.get());
        EngineComponents::InstallPools(*mContext);
    }
    EngineSoundLibraryPools* pools = mContext->GetComponent<EngineSoundLibraryPools>();
    ASSERT_NE(pools, nullptr);
    EXPECT_EQ(library->GetServices().pools, pools);
    mContext.reset();
    EXPECT_EQ(library->GetServices().pools, nullptr);
}

// The product's voice model is the library's patch remapper once the engine
// start has made it: it changes no stored patch and counts nothing.
TEST_F(EngineComponentsLibraryTest, TheProductsVoiceModelRemapsNothing)
{
    BuildContext();
    Context::ScopedInstall install(mContext.get());
    DefaultVoiceProduct product;
    product.Initialize();
    ASSERT_NE(product.GetVoiceModelManager(), nullptr);

    Msg::Program program;
    for (int type : {VoiceModelTessal8::kTypeNumber, 0}) {
        Msg::VoiceModelPatch* patch = program.add_patch();
        patch->set_type_uuid(VoiceModelBase::MakeTypeUuid(type).ToBuffer());
        patch->set_data(std::string(16, '\x01'));
    }
    const MultiSampleRemap::Table table{{Uuid::FromBuffer(std::string(16, '\x01')), Uuid()}};
    std::string log;
    EXPECT_EQ(MultiSampleRemap::Remap(program, table, log), 0);
    for (const Msg::VoiceModelPatch& patch : program.patch())
        EXPECT_EQ(patch.data(), std::string(16, '\x01'));
    EXPECT_EQ(log, "");
    product.Destroy();
}

} // namespace
} // namespace Quorvane::Testing
