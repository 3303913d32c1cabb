/*
 * Checks the table of effect algorithms that the instrument registers: their order, names, type
 * numbers and UUIDs, and the look-ups built on them. Registration order matters because it fixes
 * the registry index, the value an effect slot's type holds, while the type number is a separate
 * identity that has to be translated. Each test starts with a newly installed manager and
 * registers the algorithms itself.
 */
#include "Products/Tessal8/Product/Tessal8EffectAlgorithms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Engine/Context/Context.h"
#include "Storage/Uuid.h"
#include "SubRate/Fx/Descriptors/EffectAlgorithmRegistry.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"

namespace Quorvane {
namespace {

// The position in the table gives the registry index, so only the type number and the name are
// listed. The two numbers differ: Parametric EQ has type 54 but index 18.
struct Row {
    std::uint32_t type;
    const char* name;
};

// The instrument's algorithms in their registration order (index 1 on).
constexpr Row kExpected[Tessal8::kEffectAlgorithmCount] = {
    {10, "Black Chorus/Flanger"}, {11, "Black Phase"},          {15, "RB-7 Vibrato/Chorus"},
    {16, "Decimator"},            {23, "Early Reflections"},    {26, "EP Chorus"},
    {33, "Graphic EQ"},           {34, "Guitar Amp"},           {35, "Harmonic Chorus"},
    {38, "L/C/R Delay"},          {13, "Modern Chorus"},        {14, "Modern Compressor"},
    {55, "Modern Phaser"},        {41, "Mastering Limiter"},    {46, "Multiband Mod. Delay"},
    {51, "Orange Phase"},         {52, "Umbrel"},               {54, "Parametric EQ"},
    {60, "Dravnik Ensemble"},     {61, "Red Compressor"},       {64, "Reverse Delay"},
    {65, "Ring Modulator"},       {69, "Small Phase"},          {72, "Stereo/Cross Delay"},
    {75, "Talking Modulator"},    {76, "Tape Echo"},            {77, "Tremolo"},
    {81, "Vintage Chorus"},       {82, "Vintage/Custom Wah"},   {83, "Vintage Flanger"},
    {85, "QEL Wah"},              {87, "Wave Shaper"},
};

class Tessal8EffectAlgorithmsTest : public testing::Test {
protected:
    Context context;
    // Members are built in this order and destroyed in reverse: the context must exist before it
    // is installed, and the manager is installed into it last.
    Context::ScopedInstall install{&context};
    EffectAlgorithmManager& manager = EffectAlgorithmManager::Install(context);
};

TEST_F(Tessal8EffectAlgorithmsTest, RegistersTheThirtyTwoInTheirOrderWithTheirTypeUuids)
{
    ASSERT_EQ(Tessal8::RegisterEffectAlgorithms(manager), 32);
    // The 32 algorithms plus the "Off" entry, which holds index 0 and type 0 and is not part of
    // the number returned by the registration.
    ASSERT_EQ(manager.GetEntryCount(), 33u);
    EXPECT_STREQ(manager.GetAlgorithm(0).GetDisplayName(), "Off");
    EXPECT_EQ(manager.GetAlgorithm(0).GetTypeNumber(), 0u);
    for (int index = 1; index <= Tessal8::kEffectAlgorithmCount; ++index) {
        SCOPED_TRACE(index);
        const Row& row = kExpected[index - 1];
        const EffectAlgorithmBase& algorithm = manager.GetAlgorithm(static_cast<std::size_t>(index));
        EXPECT_EQ(algorithm.GetTypeNumber(), row.type);
        EXPECT_STREQ(algorithm.GetDisplayName(), row.name);
        EXPECT_EQ(algorithm.GetRegistryIndex(), static_cast<std::uint32_t>(index));
        EXPECT_FALSE(manager.GetEntry(static_cast<std::size_t>(index)).hidden);
        // The type UUID: the maker's code, 0, 0x800 and the type number, as
        // little-endian words.
        const EffectAlgorithmBase::UuidBytes& uuid = algorithm.GetUuid();
        // For type 54 the bytes 8 to 11 read 00 08 00 00, which is 0x800, and bytes 12 to 15 read
        // 36 00 00 00, which is 54. The first four bytes are not compared here.
        EXPECT_EQ(uuid[4] | uuid[5] | uuid[6] | uuid[7], 0);
        EXPECT_EQ(uuid[8], 0x00);
        EXPECT_EQ(uuid[9], 0x08);
        EXPECT_EQ(uuid[10] | uuid[11], 0);
        EXPECT_EQ(uuid[12] | uuid[13] << 8 | uuid[14] << 16 | uuid[15] << 24, static_cast<int>(row.type));
        EXPECT_EQ(manager.FindIndexOfType(row.type), index);
        // Comparing addresses shows that the UUID leads to the registered entry itself and not to
        // another one with equal contents.
        EXPECT_EQ(&manager.FindByUuid(Uuid(uuid)), &algorithm);
    }
    // The registry that "Effect Type" reads answers by the same indices.
    const EffectAlgorithmRegistry* registry = EffectAlgorithmRegistry::GetInstance();
    // The global registry must be this very manager; otherwise the checks below would be reading a
    // different table.
    ASSERT_EQ(registry, &manager);
    EXPECT_EQ(registry->GetAlgorithmCount(), 33);
    EXPECT_EQ(registry->GetAlgorithmDisplayName(17), "Umbrel");
    EXPECT_EQ(registry->GetAlgorithmDisplayName(32), "Wave Shaper");
}

TEST_F(Tessal8EffectAlgorithmsTest, TheTypeLookUpOfConformanceFindsTheEqualizers)
{
    Tessal8::RegisterEffectAlgorithms(manager);
    EXPECT_EQ(manager.FindIndexOfType(54), 18);
    EXPECT_EQ(manager.FindIndexOfType(52), 17);
    EXPECT_EQ(manager.FindIndexOfType(87), 32);
    // Index 0 is a valid answer, the one for "Off", so a caller has to test for -1 and not for
    // zero to detect a missing type.
    EXPECT_EQ(manager.FindIndexOfType(0), 0);
    // A type the instrument does not offer.
    EXPECT_EQ(manager.FindIndexOfType(12), -1);
}

TEST_F(Tessal8EffectAlgorithmsTest, ASecondRegistrationIsRefusedAsAWhole)
{
    ASSERT_EQ(Tessal8::RegisterEffectAlgorithms(manager), 32);
    // The refusal shows as a count of 0. Had the second call appended its entries, the manager
    // would hold 65 instead of 33.
    EXPECT_EQ(Tessal8::RegisterEffectAlgorithms(manager), 0);
    ASSERT_EQ(manager.GetEntryCount(), 33u);
    // An unchanged count alone would not reveal renumbered entries, so each index is checked
    // again.
    for (int index = 1; index <= Tessal8::kEffectAlgorithmCount; ++index)
        EXPECT_EQ(manager.GetAlgorithm(static_cast<std::size_t>(index)).GetRegistryIndex(),
                  static_cast<std::uint32_t>(index));
}

} // namespace
} // namespace Quorvane
