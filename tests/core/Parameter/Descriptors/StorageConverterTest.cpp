/*
 * Checks the converters that turn internal values into their stored form and back: scaled floats,
 * table lookups and plain copies. Input of the wrong kind or outside the known range must give a
 * fixed fallback instead of failing. Several tests convert there and back, because a saved value
 * has to return as the same internal number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Parameter/Descriptors/GenericParameterStorageConverter.h"
#include "Parameter/Descriptors/ParameterTypeStorageConverter.h"
#include "Parameter/Descriptors/ScaledFloatParameterStorageConverter.h"
#include "Parameter/Descriptors/TableMappingStorageConverter.h"

namespace Quorvane {
namespace StorageConverterTests {

// Names the kind at the call site. The kind matters here: a stored float 12.5 reads as 125 tenths,
// while a stored int 125 reads as 0.
ParameterValue Int(std::int32_t v)
{
    return ParameterValue(v);
}

ParameterValue Float(float v)
{
    return ParameterValue(v);
}

TEST(ScaledFloatParameterStorageConverterTest, ToStorage)
{
    const auto& tenths = ScaledFloatParameterStorageConverter<10>::GetInstance();
    // The expected value repeats the multiplication by 0.1f because this comparison is exact. The
    // next check allows for float rounding and confirms that the result means 12.5.
    EXPECT_EQ(tenths.ConvertValueToStorage(Int(125)), Float(125 * 0.1f));
    EXPECT_FLOAT_EQ(tenths.ConvertValueToStorage(Int(125)).GetAsFloat(), 12.5f);
    EXPECT_EQ(tenths.ConvertValueToStorage(Int(-3)), Float(-3 * 0.1f));
    // A value that is not an int stores 0.0.
    EXPECT_EQ(tenths.ConvertValueToStorage(ParameterValue("12")), Float(0.0f));
    EXPECT_EQ(tenths.ConvertValueToStorage(Float(5.0f)), Float(0.0f));

    const auto& hundredths = ScaledFloatParameterStorageConverter<100>::GetInstance();
    EXPECT_EQ(hundredths.ConvertValueToStorage(Int(12000)), Float(12000 * 0.01f));
    EXPECT_FLOAT_EQ(hundredths.ConvertValueToStorage(Int(12000)).GetAsFloat(), 120.0f);
}

TEST(ScaledFloatParameterStorageConverterTest, FromStorage)
{
    const auto& tenths = ScaledFloatParameterStorageConverter<10>::GetInstance();
    // The stored float is multiplied by 10 and rounded: 12.54 gives 125.4 and then 125, while 0.25
    // gives 2.5 and goes to the even 2. NaN becomes 0, and numbers too large for an int stop at
    // its limits, since a plain cast would be undefined for them.
    const struct {
        ParameterValue stored;
        int value;
    } cases[] = {
        {Float(12.54f), 125},       {Float(12.5f), 125},        {Float(0.25f), 2},  // ties to even
        {Float(0.35f), 4},          {Float(-0.25f), -2},        {Int(125), 0},      // not a float
        {ParameterValue(), 0},      {Float(NAN), 0},            {Float(1e30f), 2147483647},
        {Float(-1e30f), -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tenths.ConvertValueFromStorage(c.stored), Int(c.value)) << c.stored.ToString();
}

TEST(ScaledFloatParameterStorageConverterTest, EveryTenthRoundTrips)
{
    const auto& converter = ScaledFloatParameterStorageConverter<1000>::GetInstance();
    // Steps of 7 run through all the last digits while keeping the loop short. With factor 1000
    // this covers -20.000 to 20.000, and the assertion stops at the first value that does not come
    // back.
    for (int v = -20000; v <= 20000; v += 7)
        ASSERT_EQ(converter.ConvertValueFromStorage(converter.ConvertValueToStorage(Int(v))), Int(v)) << v;
}

using TypeTable = TableMappingStorageConverter<int, int, 9, 0>;
using TempoTable = TableMappingStorageConverter<int, int, 8, 5>;

TEST(TableMappingStorageConverterTest, PositionsToEnumeratorsAndBack)
{
    // The index is the internal position and the entry is the stored number, so position 6 stores
    // 8 and a stored 8 reads as 6. The last template argument is the fallback position, which is
    // why the unknown 42 reads as 0.
    const TypeTable table({0, 1, 2, 3, 4, 5, 8, 6, 7});
    EXPECT_EQ(table.ConvertValueToStorage(Int(6)), Int(8));
    EXPECT_EQ(table.ConvertValueToStorage(Int(7)), Int(6));
    EXPECT_EQ(table.ConvertValueToStorage(Int(0)), Int(0));
    EXPECT_EQ(table.ConvertValueFromStorage(Int(8)), Int(6));
    EXPECT_EQ(table.ConvertValueFromStorage(Int(6)), Int(7));
    EXPECT_EQ(table.ConvertValueFromStorage(Int(42)), Int(0));
    for (int position = 0; position < 9; ++position)
        EXPECT_EQ(table.ConvertValueFromStorage(table.ConvertValueToStorage(Int(position))), Int(position));
}

TEST(TableMappingStorageConverterTest, UnknownStoredNumbersReadAsTheFallbackPosition)
{
    // The fallback position is 5 here, so a wrong result of 0 cannot pass by accident.
    const TempoTable tempo({0, 1, 2, 3, 4, 5, 6, 7});
    for (std::int32_t stored : {8, -1, 100, 2147483647})
        EXPECT_EQ(tempo.ConvertValueFromStorage(Int(stored)), Int(5)) << stored;
    EXPECT_EQ(tempo.ConvertValueFromStorage(Int(3)), Int(3));
    // A stored value of another kind reads as the fallback too.
    EXPECT_EQ(tempo.ConvertValueFromStorage(Float(3.0f)), Int(5));
    EXPECT_EQ(tempo.ConvertValueFromStorage(ParameterValue()), Int(5));
}

TEST(TableMappingStorageConverterTest, FirstMatchingEntryWins)
{
    // The 7 stands at positions 0 and 2. Position 2 therefore does not survive a round trip: it
    // stores 7 and reads back as 0.
    const TableMappingStorageConverter<int, int, 3, 2> table({7, 9, 7});
    EXPECT_EQ(table.ConvertValueFromStorage(Int(7)), Int(0));
}

TEST(TableMappingStorageConverterTest, PositionOutsideTheTableStoresTheFallbackEntry)
{
    // Entries differ from their positions, so the expected 15 is clearly the entry at fallback
    // position 5 and not the position itself.
    const TempoTable tempo({10, 11, 12, 13, 14, 15, 16, 17});
    EXPECT_EQ(tempo.ConvertValueToStorage(Int(8)), Int(15));
    EXPECT_EQ(tempo.ConvertValueToStorage(Int(-1)), Int(15));
}

TEST(ParameterTypeStorageConverterTest, InternalTypesToMessageTypes)
{
    const auto& converter = ParameterTypeStorageConverter::GetInstance();
    // Only 6, 7 and 8 differ, going to 8, 6 and 7. Renumbering the internal types means changing
    // the converter's table with them.
    const int expected[] = {0, 1, 2, 3, 4, 5, 8, 6, 7};
    for (int internal = 0; internal < 9; ++internal)
        EXPECT_EQ(converter.ConvertValueToStorage(Int(internal)), Int(expected[internal])) << internal;
    EXPECT_EQ(converter.ConvertValueFromStorage(Int(ZarnProtocolMessage::ParameterDescriptor_Type_OBJECT_ALIAS)),
              Int(ParameterDescriptor::OBJECT_ALIAS));
}

TEST(GenericParameterStorageConverterTest, CopiesEveryKind)
{
    const auto& generic = GenericParameterStorageConverter::GetInstance();
    // The 64-bit sample, 2 to the power of 40, does not fit into 32 bits, so narrowing on the way
    // would show.
    for (const ParameterValue& value :
         {ParameterValue(), Int(-4), ParameterValue(std::int64_t{1} << 40), Float(-0.0f), ParameterValue("text")}) {
        EXPECT_EQ(generic.ConvertValueToStorage(value), value);
        EXPECT_EQ(generic.ConvertValueFromStorage(value), value);
    }
}

} // namespace StorageConverterTests
} // namespace Quorvane
