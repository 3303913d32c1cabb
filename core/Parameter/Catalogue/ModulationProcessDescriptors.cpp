/*
 * Builds the one shared set of descriptors for the modulation processes. The text tables give each
 * list its texts by position, and the constructor pairs them with a braced list of stored numbers,
 * so a table and its numbers must keep the same length and order.
 */
#include "Parameter/Catalogue/ModulationProcessDescriptors.h"

namespace Quorvane {

namespace {

// The position links text and number: "Gate" at index 1 goes with 5 in the constructor, "Quantize"
// at index 7 with 11. Moving a text alone would attach it to another case.
constexpr const char* kProcessTypeTexts[] = {"Off", "Gate", "Offset", "Scale", "Shape", "Smooth", "Sum", "Quantize"};
constexpr const char* kGateOutputModeTexts[] = {"Fixed Value", "Source Value", "Process Input Value"};
constexpr const char* kGateControlSourceModeTexts[] = {"Control Source", "Process Input"};
constexpr const char* kShapeModeTexts[] = {"Symmetric", "Asymmetric"};

} // namespace

ModulationProcessDescriptors::ModulationProcessDescriptors()
    // Oneof cases off (2), gate (5), offset (6), scale (7), shape (8),
    // smooth (9), sum (10), quantize (11).
    : processType("Modulation Process Type", kProcessTypeTexts, {2, 5, 6, 7, 8, 9, 10, 11}),
      gateOutputMode("Modulation Process Gate Output Mode", kGateOutputModeTexts, {0, 1, 2}),
      gateControlSourceMode("Modulation Process Gate Control Source Mode", kGateControlSourceModeTexts, {0, 1}),
      offsetLevel("Modulation Process Offset Level", nullptr, false, -200, 200),
      offsetOffset("Modulation Process Offset Offset", nullptr, false, -200, 200),
      quantizeSteps("Modulation Process Quantize Steps", 1, 32, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr,
                    false),
      scaleAmount("Modulation Process Scale Amount", nullptr, false, -100, 100),
      shapeMode("Modulation Process Shape Mode", kShapeModeTexts, {0, 1}),
      sumAmount("Modulation Process Sum Amount", nullptr, false, -100, 100)
{
}

const ModulationProcessDescriptors& GetModulationProcessDescriptors()
{
    // Built on the first call; C++ guarantees that concurrent first calls construct it just once.
    static const ModulationProcessDescriptors descriptors;
    return descriptors;
}

} // namespace Quorvane
