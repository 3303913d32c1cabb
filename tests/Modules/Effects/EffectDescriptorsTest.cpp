/*
 * Checks the delay, reverb, dynamics and EQ descriptors against a table of expected definitions.
 * Each row of the table becomes one test, which fetches the descriptor through the row's function
 * and passes the row's sample lists to the shared check helpers. The samples cover conversions
 * between the raw integer value and its text, its stored int or float form, and a control
 * position. The same test then confirms that the descriptor map finds that very object under its
 * id. The guitar amp's tone mode holds free text without a numeric range, so it has a test of its
 * own at the end.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/DescriptorChecks.h"

#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterDescriptorMap.h"

namespace Quorvane {
namespace {

using namespace TestSupport;

// One row of the table. Minimum, maximum and the raw side of each sample are in the descriptor's
// integer steps, while texts and floats are in the unit shown to the user. For the compressor
// threshold, raw -125 is the text "-12.5" and the float -12.5.
struct DescriptorCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only. The descriptor's own name cannot serve: several rows
    // share "Delay Line Usage Meter".
    const char* label;
    // A function rather than a pointer to the descriptor, so that filling the table during static
    // initialisation does not build the descriptors; that waits until a test calls it.
    const ParameterDescriptor* (*get)();
    const char* name;
    ParameterDescriptor::ParameterType type;
    // Samples below the range are expected to land here: the threshold text "-50" would be raw
    // -500 and gives -400, and an early reflections time of "5 msec" gives 10.
    int minimum;
    // Samples above the range come down to this value: the drive text "120" would be raw 1200 and
    // gives 1000. For string lists it is the index of the last entry, so it has to grow with the
    // list.
    int maximum;
    // Often the number of raw steps in one displayed unit, such as 10 for tenths of a dB or 1000
    // for milliseconds shown in seconds. It is not the scale itself, though: Umbrel Size has 10
    // here, yet raw 50 reads "50".
    int coarseStep;
    // Does not follow from the type: the parametric EQ band types and the wave shaper type are
    // lists that can be modulated, while the Umbrel reverb time is a number that cannot.
    bool modulatable;
    // Empty for lists and plain numbers, and also for times whose text already carries its unit,
    // such as "10 msec".
    const char* unit;
    // A negative value means the row makes no statement and the check is skipped; 0 is a real
    // expectation, used by the time descriptors. Where a list's longest entry sets it, it counts
    // characters, as 13 for "L/R Dual Mono".
    int maxTextLength;
    // Raw value first, then its text. Times change unit at one second: at 1000 steps per second,
    // 999 reads "999 msec" and 1000 reads "1 sec". Gains that can be positive carry a plus sign
    // above zero but none at zero, and their minimum of -850 reads "-Inf" instead of "-85.0". A
    // list index outside the range gives an empty text.
    std::vector<TextCase> texts;
    // Text first, then the raw value. A time without a unit counts as seconds, so "1.2" gives 1200
    // at 1000 steps per second, and a comma may group thousands, as in "1,000 msec". List entries
    // must match in case: "R Only" gives 2 but "r only" falls back to 0. Text that is no number
    // gives 0 brought into the range, so "abc" becomes 10 for a minimum of 10.
    std::vector<ParseCase> parses;
    // Raw list index first, then the int stored for it. The two differ for the parametric EQ,
    // whose bands share one numbering: low shelving is 1, high shelving 2, low cut 3 and high cut
    // 4. Index 2 is thus stored as 3 by the low band and as 4 by the high band.
    std::vector<IntStoreCase> intStores;
    // Stored int first, then the raw value. A stored number that belongs to the other EQ band
    // reads as 0, peaking: the low band turns 3 into index 2, but 2 into 0. The fallback is not 0
    // everywhere, as the wave shaper type reads both 60 and -1 as 45.
    std::vector<IntReadCase> intReads;
    // Raw value first, then the float stored for it. Times are stored in seconds, so 250 at 1000
    // steps per second gives 0.25. The "-Inf" gains are an exception to plain scaling: -850 is
    // stored as -1000 dB, not as -85.
    std::vector<FloatStoreCase> floatStores;
    // Float first, then the raw value. The result is rounded to the nearest step before the range
    // applies: 12.6 bits gives 13, and a limiter release of 0.66 msec times 20 is 13.2, which
    // gives 13. A gain of 30 dB would be raw 300 and stops at 240.
    std::vector<FloatReadCase> floatReads;
    // Control position from 0 to 1 first, then the raw value. The curves are not all one formula.
    // For the drive, 0.5 and 0.9 give their squares, 250 and 810 of 1000, but 0.35 gives 145,
    // halfway between the 40 at 0.2 and the 250 at 0.5. The amp volume samples from 0.25 up lie on
    // a straight line, from -120 through 0 at 0.625 to 120.
    std::vector<TaperCase> taper; // empty: no control taper
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the struct. Without it, a failure would print the row as raw bytes.
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.label; }

// Takes a member path such as modernCompressor.threshold. The lambda captures nothing and so
// converts to the plain function pointer in the row, and the cast gives the differing descriptor
// classes one common return type.
#define D(member) [] { return static_cast<const ParameterDescriptor*>(&GetEffectDescriptors().member); }

constexpr auto kInt = ParameterDescriptor::NUMERIC_INT;
constexpr auto kList = ParameterDescriptor::STRING_LIST;

// Every descriptor of the delay, reverb, dynamics and EQ units, in the order
// the units build them.
const std::vector<DescriptorCase> kCases = {
    // Modern Compressor.
    {"EnvelopeSelect", D(modernCompressor.envelopeSelect), "Compressor Envelope Select", kList, 0, 3, 1, false, "", 13,
     {{0, "L/R Mix"}, {3, "L/R Dual Mono"}, {-1, ""}, {4, ""}}, {{"R Only", 2}, {"r only", 0}, {"", 0}},
     {{2, 2}}, {{3, 3}, {0, 0}, {7, 0}, {-1, 0}}, {}, {}, {}},
    {"SideEqType", D(modernCompressor.sideEqType), "Compressor Side Eq Type", kList, 0, 3, 1, false, "", 11,
     {{1, "Band Pass"}, {3, "Band Reject"}}, {{"High Pass", 2}}, {{3, 3}}, {{2, 2}, {4, 0}}, {}, {}, {}},
    {"DetectionMode", D(modernCompressor.envelopeDetectionMode), "Compressor Envelope Detection Mode", kList, 0, 1, 1,
     false, "", 4, {{0, "RMS"}, {1, "Peak"}}, {{"Peak", 1}}, {{1, 1}}, {{1, 1}, {2, 0}}, {}, {}, {}},
    {"Threshold", D(modernCompressor.threshold), "Compressor Threshold", kInt, -400, 0, 10, true, "dB", -1,
     {{-400, "-40.0"}, {0, "0.0"}, {-5, "-0.5"}}, {{"-12.5", -125}, {"5", 0}, {"loud", 0}, {"-50", -400}}, {}, {},
     {{-400, -40.0f}, {-125, -12.5f}}, {{-12.34f, -123}, {3.0f, 0}}, {}},
    {"SoftKnee", D(modernCompressor.softKnee), "Compressor Soft Knee", kInt, 0, 300, 10, true, "dB", -1,
     {{300, "30.0"}, {25, "2.5"}}, {{"7.5", 75}}, {}, {}, {{75, 7.5f}}, {}, {}},
    {"GainAdjust", D(modernCompressor.gainAdjust), "Compressor Gain Adjust", kInt, -850, 240, 10, true, "dB", -1,
     {{-850, "-Inf"}, {240, "+24.0"}, {0, "0.0"}}, {{"-inf", -850}, {"+6", 60}}, {}, {},
     {{60, 6.0f}, {-850, -1000.0f}}, {{30.0f, 240}}, {{0.0f, -850}, {1.0f, 240}}},
    {"CompressorFrequency", D(modernCompressor.frequency), "Compressor Frequency", kInt, 20, 20000, 1, true, "Hz", -1,
     {{440, "440"}}, {{"1000", 1000}, {"5", 20}}, {}, {}, {{440, 440.0f}}, {},
     {{0.0f, 20}, {0.25f, 116}, {0.5f, 647}, {0.75f, 3599}, {1.0f, 20000}}},

    // Decimator.
    {"SamplingFrequency", D(decimator.samplingFrequency), "Decimator Sampling Frequency", kInt, 1000, 48000, 1, true,
     "Hz", -1, {{48000, "48000"}}, {{"500", 1000}}, {}, {}, {{22050, 22050.0f}}, {},
     {{0.0f, 1000}, {0.25f, 2633}, {0.5f, 6931}, {0.75f, 18240}, {1.0f, 48000}}},
    {"Bit", D(decimator.bit), "Decimator Bit", kInt, 4, 24, 1, true, "", -1, {{16, "16"}}, {{"3", 4}, {"12", 12}},
     {}, {}, {{16, 16.0f}}, {{12.6f, 13}}, {}},

    // Early Reflections.
    {"ERType", D(earlyReflections.type), "EarlyReflections Type", kList, 0, 3, 1, false, "", 9,
     {{0, "Sharp"}, {3, "Reverse"}}, {{"Modulated", 2}}, {{3, 3}}, {{2, 2}, {9, 0}}, {}, {}, {}},
    {"ERTime", D(earlyReflections.time), "EarlyReflections Time", kInt, 10, 1600, 1000, true, "", 0,
     {{10, "10 msec"}, {1600, "1.6 sec"}, {1000, "1 sec"}, {999, "999 msec"}},
     {{"250 msec", 250}, {"1.2", 1200}, {"5 msec", 10}, {"abc", 10}}, {}, {}, {{250, 0.25f}, {1600, 1.6f}},
     {{0.3333f, 333}}, {}},
    {"ERPreDelay", D(earlyReflections.preDelayTime), "EarlyReflections PreDelay Time", kInt, 0, 200, 1000, true, "",
     0, {{0, "0 msec"}, {200, "200 msec"}}, {{"0.1", 100}, {"1 sec", 200}}, {}, {}, {{200, 0.2f}}, {}, {}},

    // Graphic EQ.
    {"GraphicEQType", D(graphicEQ.type), "Graphic EQ Type", kList, 0, 11, 1, false, "", 9,
     {{0, "Wide1"}, {6, "Low"}, {11, "WideHigh"}}, {{"WideMid", 9}}, {{11, 11}}, {{11, 11}, {12, 0}}, {}, {}, {}},

    // Guitar Amp.
    {"AmpBand1", D(guitarAmp.eqBand1), "Guitar Amp EQ Band1", kInt, 20, 1000, 1, true, "Hz", -1, {{100, "100"}}, {},
     {}, {}, {{100, 100.0f}}, {}, {{0.0f, 20}, {0.25f, 54}, {0.5f, 144}, {0.75f, 380}, {1.0f, 1000}}},
    {"AmpBand2", D(guitarAmp.eqBand2), "Guitar Amp EQ Band2", kInt, 50, 10000, 1, true, "Hz", -1, {}, {}, {}, {}, {},
     {}, {{0.0f, 50}, {0.25f, 190}, {0.5f, 713}, {0.75f, 2672}, {1.0f, 10000}}},
    {"AmpBand3", D(guitarAmp.eqBand3), "Guitar Amp EQ Band3", kInt, 300, 10000, 1, true, "Hz", -1, {}, {}, {}, {}, {},
     {}, {{0.0f, 300}, {0.25f, 722}, {0.5f, 1734}, {0.75f, 4165}, {1.0f, 10000}}},
    {"AmpBand4", D(guitarAmp.eqBand4), "Guitar Amp EQ Band4", kInt, 500, 20000, 1, true, "Hz", -1, {}, {}, {}, {}, {},
     {}, {{0.0f, 500}, {0.25f, 1258}, {0.5f, 3165}, {0.75f, 7956}, {1.0f, 20000}}},
    {"AmpType", D(guitarAmp.type), "GuitarAmp Type", kList, 0, 15, 1, false, "", 11,
     {{0, "QEL JV18"}, {5, "UK 70'S"}, {9, "US Modern"}, {15, "Tweed 4x10"}}, {{"US HiGain", 10}}, {{15, 15}},
     {{15, 15}, {16, 0}}, {}, {}, {}},
    {"CabinetType", D(guitarAmp.cabinetType), "StereoGuitarCabinet Type", kList, 0, 9, 1, false, "", 16,
     {{0, "Tweed - 1x12"}, {6, "QEL JV812 - 4x12"}, {9, "US V30 - 4x12"}}, {{"UK T75 - 4x12", 8}}, {{9, 9}},
     {{9, 9}, {10, 0}}, {}, {}, {}},
    {"Drive", D(guitarAmp.drive), "GuitarAmp Drive", kInt, 0, 1000, 10, true, "%", -1,
     {{1000, "100.0"}, {455, "45.5"}}, {{"70.7", 707}, {"120", 1000}}, {}, {}, {{455, 45.5f}, {1000, 100.0f}}, {},
     {{0.0f, 0}, {0.2f, 40}, {0.35f, 145}, {0.5f, 250}, {0.707f, 500}, {0.9f, 810}, {1.0f, 1000}}},
    {"AmpVolume", D(guitarAmp.volume), "GuitarAmp Volume", kInt, -850, 120, 10, true, "dB", -1,
     {{-850, "-Inf"}, {120, "+12.0"}, {-60, "-6.0"}}, {{"-inf", -850}, {"3.5", 35}}, {}, {},
     {{-850, -1000.0f}, {120, 12.0f}}, {{-1000.0f, -850}},
     {{0.0f, -850}, {0.01f, -700}, {0.05f, -400}, {0.15f, -200}, {0.25f, -120}, {0.625f, 0}, {1.0f, 120}}},

    // L/C/R Delay.
    {"LCRTime", D(lcrDelay.delayTime), "LCR Delay Time", kInt, 0, 5460, 1000, true, "", 0,
     {{1500, "1.5 sec"}, {5460, "5.46 sec"}, {999, "999 msec"}}, {{"1.5 sec", 1500}, {"20 msec", 20}, {"6", 5460}},
     {}, {}, {{1500, 1.5f}}, {}, {}},
    {"LCRMeter", D(lcrDelay.delayLineUsageMeter), "Delay Line Usage Meter", kInt, 0, 262144, 1, false, "", -1,
     {{1024, "1024"}}, {{"300000", 262144}}, {}, {{1024, 1024}}, {}, {}, {}},

    // Mastering Limiter.
    {"LimiterThreshold", D(masteringLimiter.threshold), "Mastering Limiter Threshold", kInt, -300, 0, 10, true, "dB",
     -1, {{-300, "-30.0"}, {0, "0.0"}}, {{"-3", -30}}, {}, {}, {{-30, -3.0f}}, {}, {}},
    {"LimiterCeiling", D(masteringLimiter.ceiling), "Mastering Limiter Ceiling", kInt, -300, 0, 10, true, "dB", -1,
     {{-1, "-0.1"}}, {{"-0.1", -1}}, {}, {}, {{-1, -0.1f}}, {}, {}},
    {"LimiterRelease", D(masteringLimiter.release), "Mastering Limiter Release", kInt, 13, 20000, 20, true, "msec",
     -1, {{13, "0.65"}, {25, "1.25"}, {20000, "1000.00"}}, {{"0.65", 13}, {"500", 10000}, {"0", 13}}, {}, {},
     {{13, 0.65f}, {20000, 1000.0f}}, {{1000.0f, 20000}, {0.66f, 13}},
     {{0.0f, 13}, {0.4f, 200}, {0.7f, 2000}, {0.85f, 11000}, {1.0f, 20000}}},

    // Multiband Mod. Delay.
    {"MultibandInput", D(multibandModDelay.inputSource), "Multiband Mod. Delay Input Source", kList, 0, 1, 1, false,
     "", 9, {{0, "Crossover"}, {1, "Direct"}}, {{"Direct", 1}}, {{1, 1}}, {{1, 1}, {2, 0}}, {}, {}, {}},
    {"MultibandFeedback", D(multibandModDelay.feedbackSource), "Multiband Mod. Delay Feedback Source", kList, 0, 3, 1,
     false, "", 6, {{0, "Band 1"}, {3, "Band 4"}}, {{"Band 3", 2}}, {{3, 3}}, {{3, 3}, {4, 0}}, {}, {}, {}},
    {"MultibandTime", D(multibandModDelay.delayTime), "Multiband Mod. Delay Delay Time", kInt, 0, 12000, 10000, true,
     "", 0, {{250, "25 msec"}, {125, "12.5 msec"}, {10000, "1 sec"}, {12000, "1.2 sec"}, {0, "0 msec"}},
     {{"25 msec", 250}, {"12.5 msec", 125}, {"1.1", 11000}, {"2", 12000}, {"1,000 msec", 10000}, {"fast", 0}}, {},
     {}, {{250, 0.025f}, {12000, 1.2f}}, {{0.5f, 5000}}, {}},
    {"MultibandMeter", D(multibandModDelay.delayLineUsageMeter), "Delay Line Usage Meter", kInt, 0, 57600, 1, false,
     "", -1, {{57600, "57600"}}, {}, {}, {{57600, 57600}}, {}, {}, {}},
    {"MultibandFrequency", D(multibandModDelay.frequency), "Multiband Mod. Delay Frequency", kInt, 20, 20000, 1, true,
     "Hz", -1, {}, {}, {}, {}, {{800, 800.0f}}, {},
     {{0.0f, 20}, {0.25f, 116}, {0.5f, 647}, {0.75f, 3599}, {1.0f, 20000}}},

    // Umbrel.
    {"UmbrelPredelay", D(umbrel.predelay), "Umbrel Predelay", kInt, 0, 1360, 1000, true, "", 0,
     {{1360, "1.36 sec"}, {40, "40 msec"}}, {{"40 msec", 40}}, {}, {}, {{40, 0.04f}}, {}, {}},
    {"UmbrelSize", D(umbrel.size), "Umbrel Size", kInt, 5, 100, 10, true, "%", -1, {{50, "50"}, {5, "5"}},
     {{"2", 5}, {"75", 75}}, {}, {}, {{50, 50.0f}}, {}, {}},
    // 20 .. 1500 Hz on the taper of 20 .. 24000 Hz.
    {"UmbrelBassCrossOver", D(umbrel.bassCrossOver), "Umbrel Bass Cross Over", kInt, 20, 1500, 1, true, "Hz", -1, {},
     {}, {}, {}, {{1500, 1500.0f}}, {}, {{0.0f, 20}, {0.25f, 121}, {0.5f, 709}}},
    {"UmbrelBassGain", D(umbrel.bassGain), "Umbrel Bass Gain", kInt, -120, 60, 10, true, "dB", -1,
     {{60, "+6.0"}, {-120, "-12.0"}, {0, "0.0"}}, {{"+4.5", 45}}, {}, {}, {{60, 6.0f}, {-120, -12.0f}}, {}, {}},
    {"UmbrelReverbTime", D(umbrel.reverbTime), "Umbrel Reverb Time Sec", kInt, 200, 10000, 1000, false, "", 0,
     {{10000, "10 sec"}, {200, "200 msec"}, {2500, "2.5 sec"}}, {{"2.5", 2500}}, {}, {}, {{2500, 2.5f}}, {}, {}},

    // Parametric EQ.
    {"LowBandType", D(parametricEQ.lowBandType), "Parametric EQ Shelving Type", kList, 0, 2, 1, true, "", 12,
     {{0, "Peaking"}, {1, "Low Shelving"}, {2, "Low Cut"}, {3, ""}}, {{"Low Cut", 2}, {"High Cut", 0}},
     {{0, 0}, {1, 1}, {2, 3}}, {{0, 0}, {1, 1}, {3, 2}, {2, 0}, {4, 0}}, {}, {}, {}},
    {"HighBandType", D(parametricEQ.highBandType), "Parametric EQ Shelving Type", kList, 0, 2, 1, true, "", 13,
     {{0, "Peaking"}, {1, "High Shelving"}, {2, "High Cut"}}, {{"High Shelving", 1}},
     {{0, 0}, {1, 2}, {2, 4}}, {{2, 1}, {4, 2}, {3, 0}, {1, 0}}, {}, {}, {}},

    // Reverse Delay.
    {"ReverseFeedbackMode", D(reverseDelay.feedbackMode), "Reverse Delay Feedback Mode", kList, 0, 1, 1, false, "",
     15, {{0, "Reverse"}, {1, "Reverse/Forward"}}, {{"Reverse/Forward", 1}}, {{1, 1}}, {{1, 1}, {5, 0}}, {}, {}, {}},
    {"ReverseTime", D(reverseDelay.delayTime), "Reverse Delay Time", kInt, 0, 900, 1000, true, "", 0,
     {{900, "900 msec"}, {0, "0 msec"}}, {{"1 sec", 900}, {"450 msec", 450}}, {}, {}, {{900, 0.9f}}, {}, {}},
    {"ReverseMeter", D(reverseDelay.delayLineUsageMeter), "Delay Line Usage Meter", kInt, 0, 43200, 1, false, "", -1,
     {}, {}, {}, {{43200, 43200}}, {}, {}, {}},

    // Stereo/Cross Delay.
    {"StereoCrossMode", D(stereoCrossDelay.mode), "Stereo/Cross Delay Mode", kList, 0, 1, 1, false, "", 6,
     {{0, "Stereo"}, {1, "Cross"}}, {{"Cross", 1}}, {{1, 1}}, {{1, 1}, {2, 0}}, {}, {}, {}},
    {"StereoCrossTime", D(stereoCrossDelay.delayTime), "Stereo/Cross Delay Time", kInt, 0, 27300, 10000, true, "", 0,
     {{27300, "2.73 sec"}, {5, "0.5 msec"}}, {{"2.73", 27300}, {"0.5 msec", 5}}, {}, {}, {{27300, 2.73f}}, {}, {}},
    {"BpmAdjust", D(stereoCrossDelay.bpmAdjust), "Stereo/Cross BPM Adjust", kInt, -250, 250, 100, true, "%", -1,
     {{250, "+2.50"}, {-250, "-2.50"}, {0, "0.00"}, {1, "+0.01"}}, {{"1.25", 125}, {"-3", -250}}, {}, {},
     {{125, 1.25f}, {-250, -2.5f}}, {}, {}},
    {"StereoCrossMeter", D(stereoCrossDelay.delayLineUsageMeter), "Delay Line Usage Meter", kInt, 0, 131072, 1, false,
     "", -1, {}, {}, {}, {{131072, 131072}}, {}, {}, {}},

    // Tape Echo.
    {"TapeEchoFrequency", D(tapeEcho.frequency), "Tape Echo Frequency", kInt, 20, 1000, 1000, true, "Hz", -1,
     {{20, "0.020"}, {1000, "1.000"}}, {{"0.5", 500}}, {}, {}, {{500, 0.5f}, {20, 0.02f}}, {},
     {{0.0f, 20}, {0.25f, 207}, {0.5f, 428}, {0.75f, 690}, {1.0f, 1000}}},
    {"TapeEchoTime", D(tapeEcho.delayTime), "Tape Echo Delay Time", kInt, 0, 27000, 10000, true, "", 0,
     {{27000, "2.7 sec"}, {3333, "333.3 msec"}}, {{"3", 27000}}, {}, {}, {{27000, 2.7f}}, {}, {}},
    {"TapeEchoMeter", D(tapeEcho.delayLineUsageMeter), "Delay Line Usage Meter", kInt, 0, 131072, 1, false, "", -1,
     {}, {}, {}, {{65536, 65536}}, {}, {}, {}},

    // Wave Shaper.
    {"WaveShaperType", D(waveShaper.type), "Wave Shaper Type", kList, 0, 59, 1, true, "", 14,
     {{0, "Sine"}, {20, "Take1"}, {45, "Rezzo"}, {59, "Wurly"}}, {{"Take1", 20}, {"Super Resonant", 46}},
     {{20, 20}, {59, 59}}, {{20, 20}, {59, 59}, {60, 45}, {-1, 45}}, {}, {}, {}},
    {"ScaleGain", D(waveShaper.scaleGain), "Scale Gain", kInt, -360, 360, 10, true, "dB", -1,
     {{360, "+36.0"}, {-360, "-36.0"}}, {{"12", 120}}, {}, {}, {{120, 12.0f}}, {}, {}},
};

// Holds no state; it exists because TEST_P needs a fixture class that carries the parameter type.
class EffectDescriptorsTest : public ::testing::TestWithParam<DescriptorCase> {};

// Runs once for each row. The checks for definition, texts, stored forms and taper are made one
// after another on the same descriptor, which is only read.
TEST_P(EffectDescriptorsTest, MatchesItsDefinition)
{
    const DescriptorCase& c = GetParam();
    // The row's function is first called here, so a descriptor is reached only once its test is
    // running.
    const ParameterDescriptor& d = *c.get();
    ExpectDefinition(d, c.name, c.minimum, c.maximum, c.coarseStep, c.modulatable, c.unit);
    EXPECT_EQ(d.GetType(), c.type);
    // Lets rows with -1 leave the length open, while the 0 of the time descriptors is still
    // compared.
    if (c.maxTextLength >= 0) {
        EXPECT_EQ(d.GetMaxTextLength(), c.maxTextLength);
    }
    ExpectTexts(d, c.texts);
    ExpectParses(d, c.parses);
    ExpectIntStores(d, c.intStores);
    ExpectIntReads(d, c.intReads, true);
    ExpectFloatStores(d, c.floatStores);
    ExpectFloatReads(d, c.floatReads);
    ExpectTaper(d, c.taper);
    // Clients reach every descriptor by its id.
    EXPECT_EQ(ParameterDescriptorMap::GetInstance().Find(d.GetID()), &d);
}

// Builds test names that end in the row's label, such as MatchesItsDefinition/Threshold, where
// GoogleTest would otherwise number the rows. Adding a row to the table is enough to add a test.
INSTANTIATE_TEST_SUITE_P(Units, EffectDescriptorsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DescriptorCase>& info) { return info.param.label; });

// A text of at most nine characters, kept as it is typed.
TEST(EffectDescriptorsToneModeTest, IsAShortText)
{
    // Kept out of the table because the value is a text: it has no minimum, maximum, scale or
    // taper to fill a row with.
    const StringParameterDescriptor& d = GetGuitarAmpDescriptors().toneMode;
    EXPECT_STREQ(d.GetName(), "GuitarAmp Tone Mode");
    EXPECT_EQ(d.GetType(), ParameterDescriptor::STRING);
    EXPECT_EQ(d.GetMaxTextLength(), 9);
    EXPECT_FALSE(d.CanModulate());
    // Goes from text to value and back. "Crunch" has six characters, so the limit of nine plays no
    // part here.
    EXPECT_EQ(d.ConvertValueToText(d.ConvertTextToValue("Crunch")), "Crunch");
    ParameterValue tooLong = d.ConvertTextToValue("Clean Boost");
    // The limit is applied in place by this separate step, before the value is turned back into
    // text. "Clean Boost" has eleven characters, and the first nine, with the space counted, are
    // "Clean Boo".
    d.ClipValue(tooLong);
    EXPECT_EQ(d.ConvertValueToText(tooLong), "Clean Boo");
}

} // namespace
} // namespace Quorvane
