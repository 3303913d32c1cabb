/*
 * Defines the guitar amp's own descriptors: the model and cabinet lists, the four band frequency
 * ranges, and the tone mode, drive and volume descriptors.
 */
#include "Modules/Effects/GuitarAmp/GuitarAmpDescriptors.h"

namespace Quorvane {

namespace {

// A text's position is the "Amp Type" value and the index into the amplifier records, so its order
// is tied to theirs.
const char* const kAmplifierTexts[] = {"QEL JV18",   "QEL JV18HB", "QEL JV36",    "QEL JV36HB",  "UK Blues",
                                       "UK 70'S",    "UK 80'S",    "UK 90'S",     "UK Modern",   "US Modern",
                                       "US HiGain",  "Boutique OD", "Boutique CL", "Black 2x12", "Tweed 1x12",
                                       "Tweed 4x10"};
// The position is the "Cabinet Type" value that is passed on to the audio block; the effect's
// default of 5 is the sixth text.
const char* const kCabinetTexts[] = {"Tweed - 1x12",     "Tweed - 4x10",  "Black - 2x10",  "Black - 2x12",
                                     "QEL JV18 - 1x12",  "QEL JV36 - 2x12", "QEL JV812 - 4x12", "UK H30 - 4x12",
                                     "UK T75 - 4x12",    "US V30 - 4x12"};

} // namespace

// The band ranges overlap, and each must contain the default that the effect gives its band: 40,
// 1000, 3400 and 11000 Hz.
GuitarAmpDescriptors::GuitarAmpDescriptors()
    : eqBand1("Guitar Amp EQ Band1", true, 20.0f, 1000.0f),
      eqBand2("Guitar Amp EQ Band2", true, 50.0f, 10000.0f),
      eqBand3("Guitar Amp EQ Band3", true, 300.0f, 10000.0f),
      eqBand4("Guitar Amp EQ Band4", true, 500.0f, 20000.0f),
      type("GuitarAmp Type", kAmplifierTexts),
      cabinetType("StereoGuitarCabinet Type", kCabinetTexts),
      toneMode("GuitarAmp Tone Mode", 9),
      drive("GuitarAmp Drive", true),
      volume("GuitarAmp Volume", true)
{
}

} // namespace Quorvane
