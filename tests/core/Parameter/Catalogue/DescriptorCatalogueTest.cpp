#include "Parameter/Catalogue/DescriptorCatalogue.h"

#include <gtest/gtest.h>

#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"

namespace Quorvane {
namespace DescriptorCatalogueTests {

// The catalogue is built before main, first group first: the performance's
// first descriptor takes the registry's first id, and groups follow in
// build order however the linker ordered the files.
TEST(DescriptorCatalogueTest, BuildsBeforeMainFromTheFirstId)
{
    EXPECT_EQ(GetPerformanceTrackChordDescriptors().keyboardOctaveShift.GetID(), 2u);
    EXPECT_LT(GetPerformanceTrackChordDescriptors().keyboardTranspose.GetID(),
              GetSharedValueDescriptors().objectId.GetID());
}

} // namespace DescriptorCatalogueTests
} // namespace Quorvane
