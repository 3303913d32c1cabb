#include "SubRate/Modulation/ProgramMacroModifiers.h"

#include <gtest/gtest.h>

#include "SourceTestData.h"
#include "SubRate/Modulation/ProgramMacroModifierModulationSources.h"

namespace Quorvane {
namespace {

TEST(ProgramMacroModifiersTest, BlockValuesKeepThePreviousOneAndClamp)
{
    ProgramMacroModifiers modifiers;
    modifiers.StoreBlockValue(ProgramMacroModifiers::ATTACK, 0, 0.25f);
    modifiers.StoreBlockValue(ProgramMacroModifiers::ATTACK, 0, 3.0f);
    EXPECT_EQ(modifiers.GetValue(ProgramMacroModifiers::ATTACK, 0), 1.0f);
    EXPECT_EQ(modifiers.GetPreviousValue(ProgramMacroModifiers::ATTACK, 0), 0.25f);
    EXPECT_EQ(modifiers.GetValue(ProgramMacroModifiers::ATTACK, 1), 0.0f);
    modifiers.SetValue(ProgramMacroModifiers::RELEASE, 1, -2.0f);
    EXPECT_EQ(modifiers.GetValue(ProgramMacroModifiers::RELEASE, 1), -1.0f);
    EXPECT_EQ(modifiers.GetPreviousValue(ProgramMacroModifiers::RELEASE, 1), -1.0f);
    EXPECT_EQ(modifiers.GetValue(9, 0), 0.0f);
    EXPECT_EQ(modifiers.GetValue(0, 2), 0.0f);
    modifiers.StoreBlockValue(-1, 0, 1.0f);  // ignored
    EXPECT_STREQ(ProgramMacroModifiers::GetModifierName(ProgramMacroModifiers::PITCH_LFO_FREQUENCY),
                 "Pitch LFO Frequency");
    EXPECT_STREQ(ProgramMacroModifiers::GetModifierName(ProgramMacroModifiers::FILTER_EG_INTENSITY),
                 "Filter EG Intensity");
    EXPECT_STREQ(ProgramMacroModifiers::GetModifierName(12), "");
}

TEST(ProgramMacroModifiersTest, ModifierSourcesReadTheDataRecord)
{
    ProgramMacroModifiers modifiers;
    modifiers.StoreBlockValue(ProgramMacroModifiers::SUSTAIN, 0, 0.2f);
    modifiers.StoreBlockValue(ProgramMacroModifiers::SUSTAIN, 0, 0.4f);
    modifiers.StoreBlockValue(ProgramMacroModifiers::SUSTAIN, 1, -0.5f);
    modifiers.StoreBlockValue(ProgramMacroModifiers::PITCH_LFO_FREQUENCY, 0, 0.75f);
    ChannelValues channel;
    const ProgramMacroModifierModulationSources& sources = ProgramMacroModifierModulationSources::GetInstance();
    const ModulationSource* sustain = sources.GetSource(270);
    ASSERT_NE(sustain, nullptr);
    EXPECT_STREQ(sustain->GetName(), "Sustain");
    EXPECT_EQ(sustain->GetValue(channel, 0).GetLane(0), 0.0f);  // no record
    channel.macroModifiers = &modifiers;
    EXPECT_FLOAT_EQ(sustain->GetValue(channel, 0).GetLane(2), 0.4f);
    channel.previousBlock = true;
    EXPECT_FLOAT_EQ(sustain->GetValue(channel, 0).GetLane(2), 0.2f);
    channel.previousBlock = false;
    channel.perChannelFlag = true;
    EXPECT_FLOAT_EQ(sustain->GetValue(channel, 0).GetLane(1), -0.5f);
    EXPECT_FLOAT_EQ(sources.GetSource(276)->GetValue(channel, 0).GetLane(0), 0.0f);
    channel.perChannelFlag = false;
    EXPECT_FLOAT_EQ(sources.GetSource(276)->GetValue(channel, 0).GetLane(0), 0.75f);
    EXPECT_EQ(sources.GetSource(274), nullptr);
    EXPECT_EQ(sources.GetSource(267), nullptr);
    EXPECT_EQ(sources.GetSource(277), nullptr);
}

} // namespace
} // namespace Quorvane
