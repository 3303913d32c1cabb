/*
 * Checks the amplifier and cabinet models built from small rows of inputs, first through the two
 * functions that make one model and then through the shared set that GetGuitarAmpModels returns.
 * The make functions turn a corner frequency into filter coefficients and carry the other inputs
 * over unchanged. The shared set is then checked for order, since a type's list value is used
 * directly as an index into the pointer tables.
 */
#include "Modules/Effects/GuitarAmp/GuitarAmpModels.h"

#include <cstddef>

#include <gtest/gtest.h>

#include "Modules/Effects/GuitarAmp/GuitarAmpDescriptors.h"

namespace Quorvane {
namespace {

struct AmplifierCase {
    float cornerHz;
    float coefficient;
};

// (1 - t) / (1 + t) with t = tan(pi f / 48000), and the limits outside
// 0 .. 24000 Hz.
TEST(GuitarAmpModelsTest, AmplifierCoefficientFollowsTheCornerFrequency)
{
    // At 12000 Hz t is tan(pi / 4) = 1, so the coefficient is 0. A corner below the range is held
    // at 1 and one above it at -1, which keeps the tangent away from its pole at 24000 Hz.
    const AmplifierCase cases[] = {
        {338.62753f, 0.956627919f}, {72.343155f, 0.990574859f}, {25.46479f, 0.99667221f}, {0.0f, 1.0f},
        {12000.0f, 0.0f},           {-1.0f, 1.0f},              {24001.0f, -1.0f},
    };
    for (const AmplifierCase& c : cases) {
        const GuitarAmpAmplifierModel model = MakeGuitarAmpAmplifierModel({c.cornerHz, 0.25f, 1});
        EXPECT_NEAR(model.firstOrderCoefficient, c.coefficient, 1e-6f) << c.cornerHz;
        EXPECT_EQ(model.factor, 0.25f);
        EXPECT_EQ(model.flag, 1);
    }
}

struct CabinetCase {
    float cornerHz;
    float b;
    float c;
};

TEST(GuitarAmpModelsTest, CabinetCoefficientsFollowTheCornerFrequency)
{
    // The value b follows the same law as the amplifier coefficient, and c is (1 + b) / 2. For 120
    // Hz, b is 0.984414 and c is 0.992207; at the limits b of 1 gives c of 1, and b of -1 gives c
    // of 0.
    const CabinetCase cases[] = {
        {120.0f, 0.984414127f, 0.992207064f}, {200.0f, 0.974156871f, 0.987078435f},
        {60.0f, 0.9921767f, 0.99608835f},     {12000.0f, 0.0f, 0.5f},
        {-5.0f, 1.0f, 1.0f},                  {30000.0f, -1.0f, 0.0f},
    };
    for (const CabinetCase& c : cases) {
        const GuitarAmpCabinetModel model = MakeGuitarAmpCabinetModel({0.5f, c.cornerHz});
        EXPECT_NEAR(model.firstOrderB, c.b, 1e-6f) << c.cornerHz;
        EXPECT_NEAR(model.firstOrderC, c.c, 1e-6f) << c.cornerHz;
        EXPECT_EQ(model.gain, 0.5f);
    }
}

TEST(GuitarAmpModelsTest, SymmetricTableMirrorsItsFirstHalf)
{
    const GuitarAmpModels& models = GetGuitarAmpModels();
    const float firstHalf[] = {0.012331509f, 0.038696982f, 0.087270096f, 0.15879419f,
                               0.24695508f,  0.33794636f,  0.41354582f,  0.45656443f};
    // Sixteen entries are covered by eight values: entry 0 pairs with 15 and entry 7 with 8. The
    // comparison is exact because both halves must hold the same floats.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(models.symmetricTable[i], firstHalf[i]) << i;
        EXPECT_EQ(models.symmetricTable[15 - i], firstHalf[i]) << i;
    }
}

// One model per list entry, reached through the pointer tables in list
// order, each built from its own row of inputs.
TEST(GuitarAmpModelsTest, ModelsFollowTheTypeListsInOrder)
{
    const GuitarAmpModels& models = GetGuitarAmpModels();
    const GuitarAmpDescriptors& descriptors = GetGuitarAmpDescriptors();
    // Both counts must agree with the parameter lists. Otherwise a selectable type could index
    // past the tables, or a model could never be reached.
    ASSERT_EQ(descriptors.type.GetCount(), kGuitarAmpAmplifierModelCount);
    ASSERT_EQ(descriptors.cabinetType.GetCount(), kGuitarAmpCabinetModelCount);

    struct AmplifierRow {
        int value;
        float coefficient;
        float factor;
        int flag;
    };
    const AmplifierRow amplifierRows[] = {
        {0, 0.956627919f, 0.2f, 0}, {3, 0.990574859f, 0.08849328f, 0}, {6, 0.971707943f, 0.43103448f, 1},
        {10, 0.978078902f, 0.3472222f, 1}, {15, 0.99667221f, 0.09090909f, 0},
    };
    for (const AmplifierRow& row : amplifierRows) {
        const GuitarAmpAmplifierModel* model = models.amplifierTable[static_cast<std::size_t>(row.value)];
        // Comparing addresses rather than contents proves the order of the table. Two models with
        // equal values, such as the equal gains of cabinets 0 and 2, could otherwise hide a swap.
        ASSERT_EQ(model, &models.amplifiers[static_cast<std::size_t>(row.value)]);
        EXPECT_NEAR(model->firstOrderCoefficient, row.coefficient, 1e-6f) << row.value;
        EXPECT_EQ(model->factor, row.factor) << row.value;
        EXPECT_EQ(model->flag, row.flag) << row.value;
    }

    struct CabinetRow {
        int value;
        float gain;
        float c;
    };
    const CabinetRow cabinetRows[] = {
        {0, 0.17698634f, 0.992207064f}, {2, 0.17698634f, 0.987078435f}, {3, 0.25f, 0.993497481f},
        {5, 0.18182373f, 0.99608835f},  {9, 0.178671f, 0.992851856f},
    };
    for (const CabinetRow& row : cabinetRows) {
        const GuitarAmpCabinetModel* model = models.cabinetTable[static_cast<std::size_t>(row.value)];
        ASSERT_EQ(model, &models.cabinets[static_cast<std::size_t>(row.value)]);
        // The gain is copied from its row and can be compared exactly, while the coefficient comes
        // from a tangent and needs a tolerance.
        EXPECT_EQ(model->gain, row.gain) << row.value;
        EXPECT_NEAR(model->firstOrderC, row.c, 1e-6f) << row.value;
    }
}

} // namespace
} // namespace Quorvane
