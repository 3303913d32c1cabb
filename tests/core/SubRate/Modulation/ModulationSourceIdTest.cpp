#include "SubRate/Modulation/ModulationSourceId.h"

#include <gtest/gtest.h>

#include <climits>

namespace Quorvane {
namespace {

namespace Id = ModulationSourceId;

// One row per id: the stored form written for it and the id read back from
// that form (0 for ids without a stored type).
struct StoredFormCase {
    int id;
    std::int32_t code;
    int outputIndex;
    int readBack;
};

constexpr StoredFormCase kStoredForms[] = {
    {0, 0, 0, 0},         {1, 265, 0, 1},       {2, 300, 0, 2},       {3, 301, 0, 3},
    {4, 0, 0, 0},         {5, 1, 0, 5},         {123, 119, 0, 123},   {124, 128, 0, 124},
    {139, 143, 0, 139},   {242, 246, 0, 242},   {243, 258, 0, 243},   {249, 264, 0, 249},
    {250, 310, 0, 250},   {251, 311, 0, 251},   {252, 266, 0, 252},   {253, 267, 0, 253},
    {254, 268, 0, 254},   {255, 269, 0, 255},   {256, 400, 0, 256},   {267, 411, 0, 267},
    {268, 500, 0, 268},   {273, 505, 0, 273},   {274, 0, 0, 0},       {275, 506, 0, 275},
    {276, 507, 0, 276},   {277, 600, 0, 277},   {308, 631, 0, 308},   {309, 270, 0, 309},
    {310, 312, 0, 310},   {311, 1000, 0, 311},  {313, 1000, 2, 313},  {314, 1000, 3, 314},
    {435, 1031, 0, 435},  {438, 1031, 3, 438},  {439, 313, 0, 439},   {442, 313, 3, 442},
    {443, 314, 0, 443},   {446, 314, 3, 446},   {447, 10000, 0, 447}, {574, 10031, 3, 574},
    {575, 30000, 0, 575}, {702, 30031, 3, 702}, {703, 20000, 0, 703}, {830, 20031, 3, 830},
    {831, 40000, 0, 831}, {958, 40031, 3, 958}, {-1, 0, 0, 0},
};

TEST(ModulationSourceIdTest, IdsAndTheirStoredFormBothWays)
{
    for (const StoredFormCase& c : kStoredForms) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Id::ToStorageCode(c.id), c.code);
        const int outputIndex = c.id >= 0 ? Id::OutputIndexOf(c.id) : 0;
        EXPECT_EQ(outputIndex, c.outputIndex);
        EXPECT_EQ(Id::FromStoredForm(c.code, outputIndex, 0), c.readBack);
        // An output index kept beside the message (the offset) reads alike.
        EXPECT_EQ(Id::FromStoredForm(c.code, 0, outputIndex), c.readBack);
    }
}

// Codes read on their own, without an output index: modulator codes stop at
// their range's 128 ids (the voice-model range has no such limit); codes of
// no range read as Off.
TEST(ModulationSourceIdTest, StorageCodesReadWithTheirRangeLimits)
{
    struct Case {
        std::int32_t code;
        int id;
    };
    constexpr Case kCases[] = {
        {1031, 435}, {1032, 0},   {9998, 0},   {9999, 0},   {10031, 571}, {10032, 0},  {20031, 827},
        {20032, 0},  {30031, 699}, {30032, 0}, {40032, 959}, {49998, 831 + 4 * 9998}, {49999, 0},
        {0, 0},      {120, 0},    {127, 0},    {247, 0},    {257, 0},     {271, 0},    {315, 0},
        {412, 0},    {499, 0},    {508, 0},    {632, 0},    {699, 0},     {50000, 0},  {-7, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Id::FromStorageCode(c.code), c.id) << "code " << c.code;
}

// An output index outside 0..3, or one on a source without outputs, never
// turns into a neighbouring source.
TEST(ModulationSourceIdTest, OutputIndicesThatNameNoOutputReadAsOff)
{
    struct Case {
        std::int32_t type;
        std::int32_t outputIndex;
        std::int32_t offset;
        int id;
    };
    constexpr Case kCases[] = {
        {1000, 2, 0, 313},  {1000, 0, 3, 314}, {1000, 2, 1, 313}, {313, 3, 0, 442},
        {0, 5, 0, 0},       {0, 1, 0, 0},      {265, 1, 0, 0},    {1000, 4, 0, 0},
        {1000, -1, 0, 0},   {1000, INT_MAX, 0, 0}, {1000, INT_MIN, 0, 0}, {1000, 0, 9, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Id::FromStoredForm(c.type, c.outputIndex, c.offset), c.id)
            << c.type << " " << c.outputIndex << " " << c.offset;
}

} // namespace
} // namespace Quorvane
