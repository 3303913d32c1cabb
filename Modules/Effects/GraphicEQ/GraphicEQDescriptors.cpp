/*
 * Supplies the texts of the "Type" list; a text's position is the stored value and also selects
 * the frequency row, so both tables must be reordered together.
 */
#include "Modules/Effects/GraphicEQ/GraphicEQDescriptors.h"

namespace Quorvane {

namespace {

const char* const kTypeTexts[] = {"Wide1", "Wide2", "Wide3", "HalfWide1", "HalfWide2", "HalfWide3",
                                  "Low",   "WideLow", "Mid", "WideMid",   "High",      "WideHigh"};

} // namespace

GraphicEQDescriptors::GraphicEQDescriptors() : type("Graphic EQ Type", kTypeTexts) {}

} // namespace Quorvane
