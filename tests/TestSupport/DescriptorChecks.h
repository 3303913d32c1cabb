#pragma once

// Checks of a descriptor against a table of the values, texts and stored
// forms it is defined with, for the tests of the descriptor catalogue.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/ParameterValue.h"

namespace Quorvane::TestSupport {

struct TextCase {
    int value;
    const char* text;
};
struct ParseCase {
    const char* text;
    int value;
};
// A stored int and the value it reads back as.
struct IntReadCase {
    int stored;
    int value;
};
// A value and the int it is stored as.
struct IntStoreCase {
    int value;
    int stored;
};
// A value and the float it is stored as.
struct FloatStoreCase {
    int value;
    float stored;
};
// A stored float and the value it reads back as.
struct FloatReadCase {
    float stored;
    int value;
};
struct TaperCase {
    float position;
    int value;
};

inline ParameterValue IntValue(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Name, range, coarse step, whether it modulates (and so has an intensity
// descriptor) and unit.
inline void ExpectDefinition(const ParameterDescriptor& d, const char* name, int minimum, int maximum, int coarseStep,
                             bool modulatable, const char* unit)
{
    EXPECT_STREQ(d.GetName(), name);
    EXPECT_EQ(d.GetMinimumInt(), minimum);
    EXPECT_EQ(d.GetMaximumInt(), maximum);
    EXPECT_EQ(d.GetCoarseStepSize(), coarseStep);
    EXPECT_EQ(d.CanModulate(), modulatable);
    EXPECT_EQ(d.GetModulationIntensityDescriptor() != nullptr, modulatable);
    EXPECT_EQ(d.GetUnitText(), unit);
    EXPECT_GE(d.GetID(), 2u);
}

inline void ExpectTexts(const ParameterDescriptor& d, const std::vector<TextCase>& cases)
{
    for (const TextCase& t : cases)
        EXPECT_EQ(d.ConvertValueToText(IntValue(t.value)), t.text) << t.value;
}

inline void ExpectParses(const ParameterDescriptor& d, const std::vector<ParseCase>& cases)
{
    for (const ParseCase& p : cases) {
        const ParameterValue value = d.ConvertTextToValue(p.text);
        ASSERT_EQ(value.GetType(), ParameterValue::INT) << "'" << p.text << "'";
        EXPECT_EQ(value.GetAsInt(), p.value) << "'" << p.text << "'";
    }
}

// With `roundTrip`, a stored number that reads back as itself must also be
// what that value is stored as.
inline void ExpectIntReads(const ParameterDescriptor& d, const std::vector<IntReadCase>& cases, bool roundTrip = false)
{
    for (const IntReadCase& s : cases) {
        EXPECT_EQ(d.ConvertValueFromStorage(IntValue(s.stored)).GetAsInt(), s.value) << "stored " << s.stored;
        if (roundTrip && s.stored == s.value) {
            EXPECT_EQ(d.ConvertValueToStorage(IntValue(s.value)).GetAsInt(), s.stored) << s.value;
        }
    }
}

inline void ExpectIntStores(const ParameterDescriptor& d, const std::vector<IntStoreCase>& cases)
{
    for (const IntStoreCase& s : cases) {
        const ParameterValue stored = d.ConvertValueToStorage(IntValue(s.value));
        ASSERT_EQ(stored.GetType(), ParameterValue::INT) << s.value;
        EXPECT_EQ(stored.GetAsInt(), s.stored) << s.value;
    }
}

// With `roundTrip`, the stored float also reads back as the value.
inline void ExpectFloatStores(const ParameterDescriptor& d, const std::vector<FloatStoreCase>& cases,
                              bool roundTrip = true)
{
    for (const FloatStoreCase& s : cases) {
        const ParameterValue stored = d.ConvertValueToStorage(IntValue(s.value));
        ASSERT_EQ(stored.GetType(), ParameterValue::FLOAT) << s.value;
        EXPECT_FLOAT_EQ(stored.GetAsFloat(), s.stored) << s.value;
        if (roundTrip) {
            EXPECT_EQ(d.ConvertValueFromStorage(stored).GetAsInt(), s.value) << s.value;
        }
    }
}

inline void ExpectFloatReads(const ParameterDescriptor& d, const std::vector<FloatReadCase>& cases)
{
    for (const FloatReadCase& s : cases)
        EXPECT_EQ(d.ConvertValueFromStorage(ParameterValue(s.stored)).GetAsInt(), s.value) << "stored " << s.stored;
}

// An empty table means the descriptor has no control taper.
inline void ExpectTaper(const ParameterDescriptor& d, const std::vector<TaperCase>& cases)
{
    EXPECT_EQ(d.GetControlTaper() != nullptr, !cases.empty());
    for (const TaperCase& t : cases) {
        EXPECT_EQ(d.ConvertControlPositionToValue(false, t.position, 1.0f).GetAsInt(), t.value) << t.position;
        EXPECT_NEAR(d.ConvertValueToControlPosition(IntValue(t.value)), t.position, 1e-5f) << t.value;
    }
}

} // namespace Quorvane::TestSupport
