/*
 * Checks that the first two entries of the engine's scale list end up naming a scale, both through
 * the static helper and through constructing a root object. The fixture builds an engine context,
 * installs it and gives each test preferences of its own, kept in the sandbox folder. Tests write
 * the list through `MakeScales`, run the code and read it back with `ScaleIds`; both work on the
 * one list those preferences own.
 */
#include "Products/Common/MainLib/CommonRootObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Engine.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/SystemPreferencesSeam.h"
#include "Parameter/Catalogue/ProductStaticDescriptors.h"
#include "core/Engine/EngineContextSandbox.h"

namespace Quorvane {
namespace {

const Uuid kDefaultScale = Uuid::Parse("5a61726e-0000-0000-000a-000000000000");
const Uuid kChosenScale = Uuid::Parse("01020304-0506-0708-090a-0b0c0d0e0f10");

class CommonRootObjectTest : public Testing::EngineContextSandbox {
protected:
    void SetUp() override
    {
        EngineContextSandbox::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked up before the context is used.
        if (HasFatalFailure())
            return;
        ASSERT_NE(Build(), nullptr);
        mInstall = std::make_unique<Context::ScopedInstall>(mContext.get());
        SystemPreferences::Options options;
        options.file = mRoot / "Internal" / SystemPreferences::kFileName;
        // A minute is far longer than a test should run, so neither delay is expected to expire in
        // the middle of one.
        options.writeDelayMs = 60000;
        options.announceDelayMs = 60000;
        mPreferences = std::make_unique<SystemPreferences>(options);
    }

    void TearDown() override
    {
        // Reverse of SetUp: the preferences go while the context is still installed, and the
        // install, which was given a raw context pointer, ends before the base tears down.
        mPreferences.reset();
        mInstall.reset();
        EngineContextSandbox::TearDown();
    }

    GlobalScaleList& Scales() { return mPreferences->GetScaleListObject(); }

    // The list with one entry per UUID.
    void MakeScales(const std::vector<Uuid>& ids)
    {
        if (Scales().GetNumChildren() > 0)
            Scales().DeleteChildObject(0, Scales().GetNumChildren(), Object::DIRECT);
        Scales().CreateChildObject(-1, static_cast<int>(ids.size()), Object::DIRECT);
        for (std::size_t i = 0; i < ids.size(); ++i)
            ScaleId(static_cast<int>(i))->SetValue(ParameterValue(ids[i]), Object::DIRECT);
    }

    Object* ScaleId(int index) { return Scales().GetChildObject(index)->FindChildByName("Scale Id"); }

    std::vector<Uuid> ScaleIds()
    {
        std::vector<Uuid> ids;
        for (int i = 0; i < Scales().GetNumChildren(); ++i)
            ids.push_back(ScaleId(i)->GetValue().GetUuid());
        return ids;
    }

    ProductStaticDescriptors mDescriptors;
    std::unique_ptr<Context::ScopedInstall> mInstall;
    std::unique_ptr<SystemPreferences> mPreferences;
};

TEST_F(CommonRootObjectTest, TheFirstTwoScaleEntriesAlwaysNameAScale)
{
    struct Case {
        const char* label;
        std::vector<Uuid> before;
        std::vector<Uuid> after;
    };
    // Only null or absent entries among the first two are filled. One chosen scale gains a default
    // behind it, and of three null entries the third stays null.
    const Case cases[] = {
        {"no entry", {}, {kDefaultScale, kDefaultScale}},
        {"one chosen scale", {kChosenScale}, {kChosenScale, kDefaultScale}},
        {"three empty entries", {Uuid(), Uuid(), Uuid()}, {kDefaultScale, kDefaultScale, Uuid()}},
        {"two chosen", {kChosenScale, kChosenScale}, {kChosenScale, kChosenScale}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MakeScales(c.before);
        CommonRootObject::EnsureFirstScaleEntries(Scales());
        EXPECT_EQ(ScaleIds(), c.after);
    }
}

TEST_F(CommonRootObjectTest, ConstructionMendsTheEnginesScaleListAndHasNoFactoryContent)
{
    // Starting from no entries, the two defaults found below must come from the constructor.
    MakeScales({});
    SystemPreferencesSeam seam(*mPreferences);
    EngineServices services;
    services.preferences = &seam;
    mContext->GetEngine().SetServices(services);

    CommonRootObject root("common", "m52730", mDescriptors);
    EXPECT_EQ(ScaleIds(), (std::vector<Uuid>{kDefaultScale, kDefaultScale}));
    EXPECT_STREQ(root.GetName(), "common");
    EXPECT_TRUE(root.GetDefaultPerformanceUuid().IsNull());
    EXPECT_TRUE(root.GetDefaultSetListUuid().IsNull());
    EXPECT_EQ(root.GetMidiCCAssign(), nullptr);
    EXPECT_EQ(root.GetCachedDatabaseId(), 0);
    EXPECT_EQ(root.GetDefaultSetListId(), 0);
    EXPECT_FALSE(root.IsUpdating());

    // Without a MIDI CC assignment nothing of it is stored.
    CommonRootObject::CommonMessage message;
    root.StoreCommonProduct(message);
    EXPECT_FALSE(message.has_midi_cc_assign());
    // The null set list UUID is stored as 16 zero bytes, not as an empty string.
    EXPECT_EQ(message.set_list_uuid(), std::string(16, '\0'));
    EXPECT_FLOAT_EQ(message.display_brightness_unsigned_percent().value(), 100.0f);
    // The services point at the local seam, so they are emptied before it goes out of scope.
    mContext->GetEngine().SetServices(EngineServices());
}

} // namespace
} // namespace Quorvane
