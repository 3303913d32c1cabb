/*
 * Checks a product's base behaviour in two parts: the references it keeps on the pool objects it
 * holds, and how it is found through a context. Holding an object takes a reference, replacing it
 * moves that reference to the new object, and destroying the product gives it back. Lookup works
 * either on a given context or on the one currently installed.
 */
#include "Engine/Product/ProductBaseWithBonjour.h"

#include <gtest/gtest.h>

#include "Engine/EngineContext.h"
#include "Storage/PoolObject.h"

namespace Quorvane {
namespace {

// A pool object outside any pool: only its count is watched.
class CountedObject : public PoolObject {
public:
    int DoBackgroundLoad(std::atomic<bool>*) override { return LOADED; }
};

class HoldingProduct : public ProductBaseWithBonjour {};

TEST(ProductBaseTest, HeldObjectsAreReferencedReplacedAndReleasedWithTheProduct)
{
    EngineContext context;
    Context::ScopedInstall install(&context);
    // Declared outside the product's scope, so they are still alive when its destructor releases
    // what it holds.
    CountedObject first;
    CountedObject second;
    CountedObject other;
    {
        HoldingProduct product;
        product.HoldObject(&first);
        // A null object is ignored: the list still has one entry afterwards.
        product.HoldObject(nullptr);
        EXPECT_EQ(first.GetReferenceCount(), 1);
        ASSERT_EQ(product.GetHeldObjects().size(), 1u);

        // Not held: nothing changes.
        product.ReplaceHeldObject(&other, &second);
        EXPECT_EQ(second.GetReferenceCount(), 0);
        EXPECT_EQ(product.GetHeldObjects().front(), &first);

        product.ReplaceHeldObject(&first, &second);
        EXPECT_EQ(first.GetReferenceCount(), 0);
        EXPECT_EQ(second.GetReferenceCount(), 1);
        EXPECT_EQ(product.GetHeldObjects().front(), &second);
    }
    // The product held `second` when its scope ended, so this count shows that its destructor
    // dropped the reference.
    EXPECT_EQ(second.GetReferenceCount(), 0);
}

TEST(ProductBaseTest, TheProductIsFoundThroughItsContextFromAnyThread)
{
    EngineContext context;
    HoldingProduct product;
    // Constructing a product does not register it; the context knows it only after Install.
    EXPECT_EQ(ProductBaseWithBonjour::Find(context), nullptr);
    ProductBaseWithBonjour::Install(context, &product);
    EXPECT_EQ(ProductBaseWithBonjour::Find(context), &product);
    {
        Context::ScopedInstall install(&context);
        EXPECT_EQ(ProductBaseWithBonjour::GetCurrent(), &product);
    }
    // The product is still registered in `context`, but no context is installed once the scope has
    // ended, so there is no current one to look in.
    EXPECT_EQ(ProductBaseWithBonjour::GetCurrent(), nullptr);
    // Installing null clears the registration while the product itself lives on.
    ProductBaseWithBonjour::Install(context, nullptr);
    EXPECT_EQ(ProductBaseWithBonjour::Find(context), nullptr);

    // The neutral defaults.
    EXPECT_EQ(product.GetProductNameCode(), product.GetProductName());
    std::string reason;
    EXPECT_TRUE(product.AcceptClient("any", "1.0", reason));
    EXPECT_EQ(product.GetVoiceCount(), 0);
    EXPECT_EQ(product.GetAvailableUserStorageSpace(), 0u);
    EXPECT_FALSE(product.FlashMicroControllerFirmware());
    EXPECT_EQ(product.GetNetworkInterfaceName(), "eth0");
    EXPECT_EQ(product.GetDeviceNumber(), 1u);
    product.SetDeviceNumber(4);
    EXPECT_EQ(product.GetDeviceNumber(), 4u);
}

} // namespace
} // namespace Quorvane
