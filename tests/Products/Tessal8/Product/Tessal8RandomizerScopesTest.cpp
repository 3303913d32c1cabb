/*
 * Checks the randomizer's fixed tables: how an outside scope number and index map to the product's
 * own scopes, and which database views, preset file kinds and lane paths it offers. The fixture
 * starts from the product's environment and replaces the context, database and file root, so no
 * performance is loaded or randomized. Both tests only query the one instance the fixture holds.
 */
#include "Products/Tessal8/Product/Tessal8Randomizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Database/SoundDatabaseView.h"
#include "Engine/Context/Context.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "core/Database/OpenSoundDatabase.h"

namespace Quorvane::Tessal8 {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

class Tessal8RandomizerScopesTest : public testing::Test {
protected:
    Tessal8RandomizerScopesTest()
    {
        Tessal8Randomizer::Environment environment = Tessal8Randomizer::MakeProductEnvironment();
        environment.context = &mContext;
        environment.database = &mDatabase.Database();
        environment.fileSystemRoot = mRoot.File("root");
        mRandomizer = std::make_unique<Tessal8Randomizer>(environment);
    }

    // Declaration order matters: mInstall takes the address of mContext, and mRandomizer, declared
    // last, is destroyed before the context, database and folder it was given.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    OpenSoundDatabase mDatabase;
    DatabaseTestFolder mRoot;
    std::unique_ptr<Tessal8Randomizer> mRandomizer;
};

TEST_F(Tessal8RandomizerScopesTest, RpcScopesConvertToTheProductsScopes)
{
    struct Case {
        int rpcScope;
        int index;
        int scope;
    };
    // RPC scope 14 counts up from 19 by its index: 0 gives 19, 2 gives 21 and 6 gives 25, while
    // one step outside on either side, -1 or 7, gives -1. Scope 9 counts from the first layer
    // scope, so index 3 gives 12 + 3 = 15.
    for (const Case& c : {Case{10, 0, 17}, Case{11, 0, 16}, Case{13, 0, 18}, Case{14, 0, 19}, Case{14, 2, 21},
             Case{14, 6, 25}, Case{14, 7, -1}, Case{14, -1, -1}, Case{9, 3, 15}, Case{5, 3, 8}, Case{12, 0, 0},
             Case{15, 0, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(mRandomizer->ConvertScope(c.rpcScope, c.index), c.scope) << c.rpcScope << "/" << c.index;
    }
    // Lane labels count from 0, so scope 21 less 19 is lane 2.
    EXPECT_STREQ(Tessal8Randomizer::GetLaneLabel(mRandomizer->ConvertScope(14, 2) - 19), "Sample Lane");
    for (int scope = -1; scope < 27; ++scope)
        EXPECT_EQ(mRandomizer->IsModKnobScope(scope), scope == 16 || scope == 17) << scope;
}

TEST_F(Tessal8RandomizerScopesTest, TheProductsViewsAndFileKinds)
{
    ASSERT_EQ(mRandomizer->GetViewCount(), 12);
    ASSERT_EQ(mRandomizer->GetFileKindCount(), 8);
    EXPECT_EQ(mRandomizer->GetLayerCount(), 4);
    EXPECT_EQ(mRandomizer->GetFirstLayerScope(), 12);
    struct Case {
        int view;
        int dataType;
        std::vector<std::string> additionalTypes;
        std::string product;
    };
    // The five lane views share data type 15, so only the additional type tells one lane's list
    // from another's.
    for (const Case& c : {Case{0, 4, {}, Product::kProductNameCode},
             Case{1, 12, {"Compressor", "EQ", "Decimator", "Graphic EQ", "Guitar Amp", "Modern Compressor",
                             "Parametric EQ", "Red Compressor", "Ring Modulator", "Tremolo", "Wave Shaper"}, ""},
             Case{4, 12, {"Reverb", "Early Reflections", "Umbrel"}, ""}, Case{5, 13, {}, ""},
             Case{6, 14, {}, ""}, Case{7, 15, {"Sample Lane"}, ""}, Case{8, 15, {"Pitch Lane"}, ""},
             Case{9, 15, {"Shape Lane"}, ""}, Case{10, 15, {"Gate Lane"}, ""}, Case{11, 15, {"Step Seq Lane"}, ""}}) {
        SoundDatabaseView* view = mRandomizer->GetView(c.view);
        ASSERT_NE(view, nullptr) << c.view;
        const Db::SearchCondition search = view->GetSearchCondition();
        ASSERT_EQ(search.data_type_size(), 1) << c.view;
        EXPECT_EQ(search.data_type(0), c.dataType) << c.view;
        EXPECT_EQ(std::vector<std::string>(search.additional_type().begin(), search.additional_type().end()),
                  c.additionalTypes)
            << c.view;
        EXPECT_EQ(search.product(), c.product) << c.view;
    }
    const auto& vector = mRandomizer->GetFileKind(Tessal8Randomizer::kFileVectorEG);
    EXPECT_EQ(vector.extension, "classicvectoreg");
    EXPECT_EQ(vector.folder, mRoot.File("root") + "/Internal/Randomization Data/Vector EG");
    const std::vector<std::string> paths = {"Master Control", "Timing Lane", "Value Lanes|0", "Value Lanes|1",
        "Value Lanes|2", "Value Lanes|3", "Value Lanes|4"};
    // Lanes 0 to 6 pair with scopes 19 to 25. The first two have paths of their own, so lane 2 is
    // Value Lanes|0 and lane 6 is Value Lanes|4.
    for (int lane = 0; lane < 7; ++lane)
        EXPECT_EQ(Tessal8Randomizer::GetLanePath(lane), paths[static_cast<std::size_t>(lane)]);
    EXPECT_EQ(Tessal8Randomizer::GetLanePath(7), nullptr);
}

} // namespace
} // namespace Quorvane::Tessal8
