/*
 * Tests the registry of effect algorithms: how entries are added and refused, how they are found
 * by type number, UUID or legacy field, and how the registry is published. An entry's index is its
 * place in registration order, with the bypass at 0, and the type parameter works with that index.
 * UUIDs are built from the type number, which ties stored settings to an algorithm and not to its
 * index. Installing a manager in a context also makes it the static registry instance, which the
 * effect type descriptor reads.
 */
#include "SubRate/Fx/EffectAlgorithmManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

#include "Engine/Context/Context.h"
#include "SubRate/Fx/Descriptors/ParameterDescriptorEffectType.h"
#include "SubRate/Fx/EffectAlgorithmBypass.h"
#include "SubRate/Fx/EffectLegacyTypeTable.h"
#include "core/SubRate/Fx/FxTestEffects.h"

namespace Quorvane {
namespace {

using Testing::TestGainAlgorithm;

TEST(EffectAlgorithmManagerTest, AFreshManagerHoldsTheBypassAtEntryZero)
{
    EffectAlgorithmManager manager;
    ASSERT_EQ(manager.GetEntryCount(), 1u);
    const EffectAlgorithmBase& bypass = manager.GetAlgorithm(0);
    EXPECT_EQ(bypass.GetTypeNumber(), 0u);
    EXPECT_STREQ(bypass.GetDisplayName(), "Off");
    EXPECT_EQ(bypass.GetCategory(), nullptr);
    EXPECT_EQ(bypass.GetFixedCost(), 0u);
    EXPECT_EQ(bypass.GetDelayMemoryWords(), 0u);
    EXPECT_TRUE(bypass.ClearsDspArea());
    EXPECT_TRUE(bypass.ClearsDelayMemory());
    EXPECT_EQ(bypass.GetRegistryIndex(), 0u);
    EXPECT_FALSE(manager.GetEntry(0).hidden);
    // A type that is not registered gives -1, which cannot be mistaken for the bypass at 0.
    EXPECT_EQ(manager.FindIndexOfType(10), -1);
    // Entry access throws on a bad index, unlike the registry view tested below, which answers
    // with an empty value.
    EXPECT_THROW(manager.GetEntry(1), std::out_of_range);
}

TEST(EffectAlgorithmManagerTest, RegistersInOrderAndRefusesATypeAgain)
{
    EffectAlgorithmManager manager;
    EXPECT_TRUE(manager.Register(std::make_unique<TestGainAlgorithm>(10, "Ten"), false));
    EXPECT_TRUE(manager.Register(std::make_unique<TestGainAlgorithm>(87, "Eighty-seven"), true));
    // A type number can be registered once. Type 0 is refused as well because the bypass already
    // has it, and a null algorithm is refused without an exception.
    EXPECT_FALSE(manager.Register(std::make_unique<TestGainAlgorithm>(10, "Ten again"), false));
    EXPECT_FALSE(manager.Register(std::make_unique<TestGainAlgorithm>(0, "Another off"), false));
    EXPECT_FALSE(manager.Register(nullptr, false));

    // The bypass plus the two accepted algorithms. Refused ones leave no gap in the indices.
    ASSERT_EQ(manager.GetEntryCount(), 3u);
    EXPECT_STREQ(manager.GetAlgorithm(1).GetDisplayName(), "Ten");
    EXPECT_EQ(manager.GetAlgorithm(1).GetRegistryIndex(), 1u);
    EXPECT_EQ(manager.GetAlgorithm(2).GetRegistryIndex(), 2u);
    EXPECT_EQ(manager.FindIndexOfType(10), 1);
    EXPECT_EQ(manager.FindIndexOfType(87), 2);
    EXPECT_EQ(manager.FindIndexOfType(0), 0);

    // The registry view, by index.
    EXPECT_EQ(manager.GetAlgorithmCount(), 3);
    EXPECT_EQ(manager.GetAlgorithmDisplayName(2), "Eighty-seven");
    // Past the last entry the name is empty, and further down the UUID is null; neither call
    // throws.
    EXPECT_EQ(manager.GetAlgorithmDisplayName(3), "");
    EXPECT_TRUE(manager.IsAlgorithmSelectable(1));
    // Entry 2 was registered as hidden: it keeps its name and index but cannot be selected.
    EXPECT_FALSE(manager.IsAlgorithmSelectable(2));
    EXPECT_FALSE(manager.IsAlgorithmSelectable(-1));
    EXPECT_EQ(manager.GetAlgorithmUuid(1), Uuid(MakeMakerUuid(10)));
    EXPECT_EQ(manager.GetAlgorithmUuid(5), Uuid());
}

TEST(EffectAlgorithmManagerTest, TypeUuidsHaveTheMakerLayout)
{
    const TestGainAlgorithm ten(10);
    // The type number sits in the byte at offset 12, here 10; the other bytes are the same for
    // each type tested.
    const EffectAlgorithmBase::UuidBytes expected = {0x5a, 0x61, 0x72, 0x6e, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(ten.GetUuid(), expected);

    struct Case {
        std::uint32_t type;
        const char* text;
    };
    // The type shows up in hexadecimal as the third pair of the last group: 10 as 0a and 87 as 57.
    const Case cases[] = {
        {0, "5a61726e-0000-0000-0008-000000000000"},
        {10, "5a61726e-0000-0000-0008-00000a000000"},
        {87, "5a61726e-0000-0000-0008-000057000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Uuid(TestGainAlgorithm(c.type).GetUuid()).ToString(), c.text) << c.type;
}

TEST(EffectAlgorithmManagerTest, FindsByUuidWithTheBypassAsFallback)
{
    EffectAlgorithmManager manager;
    manager.Register(std::make_unique<TestGainAlgorithm>(13), false);
    manager.Register(std::make_unique<TestGainAlgorithm>(14), false);

    EXPECT_EQ(manager.FindByUuid(Uuid(MakeMakerUuid(14))).GetRegistryIndex(), 2u);
    EXPECT_EQ(manager.FindByUuid(Uuid(MakeMakerUuid(0))).GetRegistryIndex(), 0u);
    // An unknown type, another vendor's code, the null UUID.
    EffectAlgorithmBase::UuidBytes foreign = MakeMakerUuid(13);
    // Type 13 is registered, so a match here would mean that the lookup looked at the type byte
    // alone. One changed leading byte must be enough to miss.
    foreign[0] = 'X';
    // Comparing addresses shows that the fallback is the bypass entry itself and not another
    // algorithm like it.
    for (const Uuid& unknown : {Uuid(MakeMakerUuid(99)), Uuid(foreign), Uuid()})
        EXPECT_EQ(&manager.FindByUuid(unknown), &manager.GetAlgorithm(0)) << unknown.ToString();
}

TEST(EffectAlgorithmManagerTest, LegacyTableMapsFieldNumbersInItsOrder)
{
    struct Case {
        std::uint32_t field;
        std::uint32_t type;
    };
    // Fields 85, 9 and 98 are not in the table and give type 0. Field 10 is listed and gives 0
    // too, so the result alone does not tell a listed field from an unlisted one.
    const Case cases[] = {{10, 0}, {24, 1}, {79, 10}, {47, 80}, {86, 87}, {85, 0}, {9, 0}, {98, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(FindLegacyEffectTypeNumber(c.field), c.type) << c.field;
        EXPECT_EQ(EffectAlgorithmManager::GetLegacyTypeUuid(c.field), Uuid(MakeMakerUuid(c.type))) << c.field;
    }

    // Fields 10..97 without 85, types 0..87 without 79, each once.
    std::set<std::uint32_t> fields;
    std::set<std::uint32_t> types;
    for (const EffectLegacyTypeEntry& entry : kEffectLegacyTypeTable) {
        fields.insert(entry.fieldNumber);
        types.insert(entry.typeNumber);
    }
    // 10 to 97 are 88 numbers, and leaving out 85 makes 87. The types 0 to 87 without 79 add up to
    // the same count.
    EXPECT_EQ(fields.size(), 87u);
    EXPECT_EQ(types.size(), 87u);
    EXPECT_EQ(*fields.begin(), 10u);
    EXPECT_EQ(*fields.rbegin(), 97u);
    EXPECT_EQ(fields.count(85), 0u);
    EXPECT_EQ(*types.rbegin(), 87u);
    EXPECT_EQ(types.count(79), 0u);
}

TEST(EffectAlgorithmManagerTest, IsTheRegistryWhileItsContextLives)
{
    // The instance is static, so it is cleared first to keep the result independent of tests that
    // ran earlier.
    EffectAlgorithmRegistry::SetInstance(nullptr);
    {
        Context context;
        EffectAlgorithmManager& manager = EffectAlgorithmManager::Install(context);
        // Installing a second time returns the manager that is already there, so callers need not
        // check first.
        EXPECT_EQ(&EffectAlgorithmManager::Install(context), &manager);
        EXPECT_EQ(EffectAlgorithmManager::Find(context), &manager);
        EXPECT_EQ(EffectAlgorithmRegistry::GetInstance(), &manager);
        manager.Register(std::make_unique<TestGainAlgorithm>(10, "Ten"), false);
        EXPECT_EQ(EffectAlgorithmRegistry::GetInstance()->GetAlgorithmDisplayName(1), "Ten");
    }
    // The context took its manager with it, and the static pointer must not be left pointing at
    // it.
    EXPECT_EQ(EffectAlgorithmRegistry::GetInstance(), nullptr);
}

TEST(EffectAlgorithmManagerTest, EffectTypeReadsTheInstalledRegistry)
{
    Context context;
    EffectAlgorithmManager& manager = EffectAlgorithmManager::Install(context);
    manager.Register(std::make_unique<TestGainAlgorithm>(13, "Modern"), false);
    manager.Register(std::make_unique<TestGainAlgorithm>(14, "Hidden"), true);
    const ParameterDescriptorEffectType type("Effect Type (registry test)");

    // The maximum counts the hidden entry at index 2, so the range alone does not decide what is
    // valid: 2 lies within it and is still rejected below.
    EXPECT_EQ(type.GetMaximumInt(), 2);
    EXPECT_EQ(type.ConvertValueToText(ParameterValue(std::int32_t{0})), "Off");
    EXPECT_EQ(type.ConvertValueToText(ParameterValue(std::int32_t{1})), "Modern");
    EXPECT_TRUE(type.IsValidValue(ParameterValue(std::int32_t{1})));
    EXPECT_FALSE(type.IsValidValue(ParameterValue(std::int32_t{2})));
    // Storage holds the UUID instead of the index. Index 1 is stored as the UUID of type 13 and
    // read back as whatever index that type has in the installed registry, here 1 again.
    const ParameterValue stored = type.ConvertValueToStorage(ParameterValue(std::int32_t{1}));
    EXPECT_EQ(stored.GetAsUuid(), Uuid(MakeMakerUuid(13)));
    EXPECT_EQ(type.ConvertValueFromStorage(stored).GetAsInt(), 1);
}

} // namespace
} // namespace Quorvane
