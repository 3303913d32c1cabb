// Every test of the modulation layer runs with the program's modulation
// factory, as the program does from start-up on.

#include <gtest/gtest.h>

#include "SubRate/Modulation/Modulation.h"

namespace Quorvane {
namespace {

class ModulationFactoryEnvironment : public testing::Environment {
public:
    void SetUp() override { InstallModulationFactory(); }
    void TearDown() override { SetParameterModulationFactory(nullptr); }
};

[[maybe_unused]] testing::Environment* const gEnvironment =
    testing::AddGlobalTestEnvironment(new ModulationFactoryEnvironment);

} // namespace
} // namespace Quorvane
