// The tessaloom's main output: the family's, with the product's "Volume"
// descriptor from the start-up catalogue. Apart from the product's other
// operations because the catalogue's header cannot share a translation unit
// with the sequencer descriptors the randomizer's header brings in.

#include "Products/Tessal8/Product/Tessal8Product.h"

#include "Modules/Effects/EffectDescriptorCatalogue.h"
#include "Products/Common/MainLib/MainOutput.h"

namespace Quorvane::Tessal8 {

std::unique_ptr<CommonProduct::MainOutput> Product::MakeMainOutput()
{
    return std::make_unique<CommonProduct::MainOutput>(GetEffectDescriptors().product.volume);
}

} // namespace Quorvane::Tessal8
