/*
 * Builds the arpeggiator's descriptors from fixed text tables, number lists and ranges, and hands
 * out one shared constant set. Each list descriptor pairs a text table with the numbers given in
 * the constructor, so a change to one needs the matching change to the other.
 */
#include "Parameter/Catalogue/ArpeggiatorDescriptors.h"

namespace Quorvane {

namespace {

constexpr const char* kArpeggiatorTypeTexts[] = {"Off", "Standard"};
constexpr const char* kOctaveTexts[] = {"1", "2", "3", "4"};
constexpr const char* kTypeTexts[] = {"As Played", "As Played(fill)", "Running up", "Up & Down"};
constexpr const char* kOctaveMotionTexts[] = {"Up", "Down", "Both", "Parallel"};
constexpr const char* kStepsPerBeatTexts[] = {"x1", "x2", "x4"};
constexpr const char* kToneModeTexts[] = {"Normal", "Fixed"};
constexpr const char* kFixedMotionTexts[] = {"Trigger As Played", "Trigger All Tones"};
// MODE_PATTERN (5) has no position.
constexpr const char* kModeTexts[] = {"Up", "Down", "Alt1", "Alt2", "Random"};

} // namespace

// Texts and numbers pair by index: "Standard" is at position 1 but has the number 10, while octave
// text "4" is at position 3 with the number 3.
ArpeggiatorDescriptors::ArpeggiatorDescriptors()
    : arpeggiatorType("Arpeggiator Type", kArpeggiatorTypeTexts, {0, 10}),
      octave("Arp Octave", kOctaveTexts, {0, 1, 2, 3}),
      resolution("Arp Resolution", true),
      type("Arp Type", kTypeTexts, {0, 1, 2, 3}),
      octaveMotion("Arp Octave Motion", kOctaveMotionTexts, {0, 1, 2, 3}),
      stepsPerBeat("Arp Steps Per Beat", kStepsPerBeatTexts, {0, 1, 2}),
      toneMode("Arp Tone Mode", kToneModeTexts, {0, 1}),
      fixedMotion("Arp Fixed Motion", kFixedMotionTexts, {0, 1}),
      mode("Arp Mode", kModeTexts, {0, 1, 2, 3, 4}),
      length("Arp Length", nullptr, true, 1, 64),
      velocity("Arp Velocity", nullptr, true, 0, 127),
      velocityNonMod("Arp Velocity Non Mod", nullptr, false, 0, 127),
      flam("Arp Flam", nullptr, false, -99, 99),
      stepMod("Arp Step Mod", nullptr, true, -64, 64),
      stepPitch("Arp Step Pitch", false, -4800, 4800, -4800, 4800)
{
}

const ArpeggiatorDescriptors& GetArpeggiatorDescriptors()
{
    // Built on the first call, once even when threads race, so the returned reference can be kept
    // until static destruction.
    static const ArpeggiatorDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
