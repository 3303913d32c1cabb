/*
 * Runs a real server with a product set and calls the product's service over TCP, to check when
 * that service is registered, what it answers and which one answers when two share a name. A test
 * makes a product, StartWith sets it on the server, starts it and connects a client, and
 * ProductClient::Call then makes one blocking call at a time. The number of the request that made
 * a service travels from the product through the service into its response, so a returned value
 * tells which registration answered. Expected service counts build on the seven the server has
 * without a product service.
 */
#include "rpcz/Server/QRBServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "Engine/EngineContext.h"
#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "rpcz/Server/ServerProduct.h"
#include "rpcz/ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"
#include "rpcz/service.h"
#include "tests/rpcz/Server/ServerTestSupport.h"

namespace Quorvane::Testing::ServerTesting {
namespace {

namespace Product = ZarnProtocolMessage::CommonProduct;
using google::protobuf::MethodDescriptor;

// A product service that answers two methods itself and leaves the others to
// the generated base; `tag` tells which registration answered (tests only).
class TestProductService : public Product::ProductService {
public:
    // TestProduct passes the number of the request that made this service, so tags start at 1.
    explicit TestProductService(int tag) : mTag(tag) {}

    void GetUserSampleBankMemory(const Product::GetUserSampleBankMemoryRequest&,
                                 rpcz::reply<Product::GetUserSampleBankMemoryResponse> reply) override
    {
        Product::GetUserSampleBankMemoryResponse response;
        // The offset keeps the value far from protobuf's default of 0: tag 1 gives 1001, so an
        // unfilled response can't pass for an answer.
        response.set_memory_bytes(1000 + mTag);
        reply.send(response);
    }
    void GetSelectedLayer(const Product::GetSelectedLayerRequest&,
                          rpcz::reply<Product::GetSelectedLayerResponse> reply) override
    {
        Product::GetSelectedLayerResponse response;
        // The tag itself, which tells two registrations apart: 1 from the first service, 2 from
        // the second.
        response.set_layer_index(mTag);
        reply.send(response);
    }

private:
    const int mTag;
};

// A product that makes a new service at each request, numbered from 1, or
// none (tests only).
class TestProduct : public ServerProduct {
public:
    // With false the product is still asked and still notes the request, but gives no service.
    explicit TestProduct(bool makesService) : mMakesService(makesService) {}

    std::string GetProductName() override { return "Test Product"; }
    std::string GetProductNameCode() override { return "t00001"; }
    std::string GetProductVersion() override { return "1.0"; }
    // Accepts any client and leaves the third argument untouched, so admission plays no part in
    // these tests.
    bool AllowClient(const std::string&, const std::string&, std::string&) override { return true; }
    std::unique_ptr<rpcz::service> CreateProductService(Server& server) override
    {
        // Noted before the null return, so requests that yield no service count too. The size
        // after this push is also the new service's tag: the first request gives 1, the second 2.
        askedBy.push_back(&server);
        if (!mMakesService)
            return nullptr;
        return std::make_unique<TestProductService>(static_cast<int>(askedBy.size()));
    }

    // The servers that asked, in order and with repeats; the pointers own nothing and serve for
    // comparison.
    std::vector<Server*> askedBy;

private:
    const bool mMakesService;
};

// Asks the product twice, so that a second service of the same name is
// registered after the first.
class TwiceAskingServer : public QRBServer {
public:
    using QRBServer::QRBServer;

protected:
    // Both calls append to the same vector, so the product is asked twice and the services tagged
    // 1 and 2 stand there in that order.
    void RegisterProductServices(std::vector<std::unique_ptr<rpcz::service>>& services) override
    {
        QRBServer::RegisterProductServices(services);
        QRBServer::RegisterProductServices(services);
    }
};

// A client of the real RPC layer over TCP on loopback, calling
// "ProductService".
class ProductClient {
public:
    explicit ProductClient(int port)
    {
        rpcz::application_options options;
        options.worker_thread_count = 1;
        options.zmq_context = API::ZmqContext::GetInstance();
        mApplication = std::make_unique<rpcz::application>(options);
        // create_channel returns a raw pointer that the caller owns, hence the reset into a
        // unique_ptr.
        mChannel.reset(mApplication->create_channel("tcp://127.0.0.1:" + std::to_string(port)));
    }

    // How a call ended, copied out of the rpc object, which lives no longer than Call. The
    // defaults describe a call that never ran, so they can't be mistaken for success.
    struct Outcome {
        rpcz::status_code status = rpcz::status::INACTIVE;
        int applicationError = 0;
        std::string error;
    };

    // Blocks until the call has ended, so the request and response need to live no longer than
    // this function. The method must be one that ProductService declares, as FindMethodByName
    // gives null for other names.
    Outcome Call(const std::string& method, const google::protobuf::Message& request,
                 google::protobuf::Message& response)
    {
        rpcz::rpc call;
        // Bounds the wait below: if no answer comes within 5 s, the call ends with a status other
        // than OK instead of hanging the test.
        call.set_deadline_ms(5000);
        mChannel->call_method("ProductService", Product::ProductService::descriptor()->FindMethodByName(method),
                              request, &response, &call, nullptr);
        // No completion callback was passed, so this wait is what tells that the response and the
        // status may be read.
        call.wait();
        return {call.get_status(), call.get_application_error_code(), call.get_error_message()};
    }

private:
    // Declared before the channel so that it is destroyed after it: the channel works through the
    // application that created it.
    std::unique_ptr<rpcz::application> mApplication;
    std::unique_ptr<rpcz::rpc_channel> mChannel;
};

class ProductServiceRegistrationTest : public ::testing::Test {
protected:
    // Takes a null product for a server without one. The product is set before Start, so once this
    // returns the registration is done and tests can look at askedBy and GetServices. The server
    // type is a parameter so that a test can put in a subclass with another registration.
    template <class ServerType = QRBServer>
    void StartWith(ServerProduct* product)
    {
        mServer = std::make_unique<ServerType>(mContext);
        mServer->SetProduct(product);
        mPort = FreePortPair();
        // The last argument is the publish flag; false keeps the test server from being announced.
        ASSERT_TRUE(mServer->Start(mPort, "Test", false));
        mClient = std::make_unique<ProductClient>(mPort);
    }

    // The client goes first, so no channel is open when the server goes, and both go while
    // mContext is still installed.
    ~ProductServiceRegistrationTest() override
    {
        mClient.reset();
        mServer.reset();
    }

    EngineContext mContext;
    // Declared after mContext, so the installation is undone before the context it points to is
    // destroyed.
    Context::ScopedInstall mInstall{&mContext};
    std::unique_ptr<QRBServer> mServer;
    int mPort = 0;
    std::unique_ptr<ProductClient> mClient;
};

TEST_F(ProductServiceRegistrationTest, TheProductsServiceIsRegisteredAfterTheServersOwnAndAnswers)
{
    TestProduct product(true);
    StartWith(&product);
    // One entry, equal to the running server: the product was asked exactly once and was given the
    // server it is set on.
    ASSERT_EQ(product.askedBy, std::vector<Server*>{mServer.get()});
    const std::vector<std::unique_ptr<rpcz::service>>& services = mServer->GetServices();
    // The server's own seven services plus the product's one; the last place shows that the
    // product's came after them.
    ASSERT_EQ(services.size(), 8u);
    EXPECT_EQ(services.back()->GetDescriptor()->name(), "ProductService");

    // The overridden methods answer.
    Product::GetUserSampleBankMemoryResponse memory;
    ProductClient::Outcome outcome = mClient->Call("GetUserSampleBankMemory", Product::GetUserSampleBankMemoryRequest(),
                                                   memory);
    EXPECT_EQ(outcome.status, rpcz::status::OK);
    // 1000 plus tag 1, so the first and only service made has answered.
    EXPECT_EQ(memory.memory_bytes(), 1001);

    // The others answer the base's not-implemented error with their texts.
    struct Case {
        const char* method;
        const char* text;
    };
    // With the two overridden methods these ten make up the twelve that the service declares.
    const Case cases[] = {
        {"ShowPopupMessage", "Method ShowPopupMessage() not implemented."},
        {"PreventActivity", "Method PreventActivity() not implemented."},
        {"Reboot", "Method Reboot() not implemented."},
        {"GetMasterEQCoeffs", "Method GetMasterEQCoeffs() not implemented."},
        {"GetPatchSequencerLaneStatus", "Method GetPatchSequencerLaneStatus() not implemented."},
        {"GetGryzePhysicsPosition", "Method GetGryzePhysicsPosition() not implemented."},
        {"SetGryzePhysicsPosition", "Method SetGryzePhysicsPosition() not implemented."},
        {"SelectLayer", "Method SelectLayer() not implemented."},
        {"GetAnimationValues", "Method GetAnimationValues() not implemented."},
        {"Randomize", "Method Randomize() not implemented."},
    };
    const google::protobuf::ServiceDescriptor* descriptor = Product::ProductService::descriptor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const MethodDescriptor* method = descriptor->FindMethodByName(c.method);
        ASSERT_NE(method, nullptr);
        // The table has only names, so the message types come from the method's descriptor:
        // GetPrototype gives the shared default instance and New makes a separate one, which the
        // unique_ptr owns.
        std::unique_ptr<google::protobuf::Message> request(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type())->New());
        std::unique_ptr<google::protobuf::Message> response(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->output_type())->New());
        outcome = mClient->Call(c.method, *request, *response);
        // An application error, not a transport failure: the request reached the service and the
        // base method refused it.
        EXPECT_EQ(outcome.status, rpcz::status::APPLICATION_ERROR);
        EXPECT_EQ(outcome.applicationError, rpcz::rpc_response_header::METHOD_NOT_IMPLEMENTED);
        EXPECT_EQ(outcome.error, c.text);
    }
}

TEST_F(ProductServiceRegistrationTest, PrototypesFollowTheMethodAndTheDescriptorIsTheGeneratedOne)
{
    TestProduct product(true);
    StartWith(&product);
    // The product's service is registered last, so back() is the one under test.
    rpcz::service& service = *mServer->GetServices().back();
    const google::protobuf::ServiceDescriptor* descriptor = service.GetDescriptor();
    ASSERT_NE(descriptor, nullptr);
    // Looked up once: every call and every instance gives the same one, the
    // generated pool's.
    EXPECT_EQ(service.GetDescriptor(), descriptor);
    // The tag of this temporary doesn't matter, because the descriptor belongs to the class and
    // not to an instance.
    EXPECT_EQ(TestProductService(7).GetDescriptor(), descriptor);
    EXPECT_EQ(descriptor, google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
                              "ZarnProtocolMessage.CommonProduct.ProductService"));
    EXPECT_EQ(descriptor->file()->name(), "Products/Common/MainLib/CommonProductMessages.proto");
    ASSERT_EQ(descriptor->method_count(), 12);
    for (int i = 0; i < descriptor->method_count(); ++i) {
        const MethodDescriptor* method = descriptor->method(i);
        SCOPED_TRACE(method->name());
        // Compares addresses, not contents: the generated factory keeps one default instance per
        // message type, and the service must give that very object.
        EXPECT_EQ(&service.GetRequestPrototype(method),
                  google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type()));
        EXPECT_EQ(&service.GetResponsePrototype(method),
                  google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->output_type()));
    }
}

TEST_F(ProductServiceRegistrationTest, ASecondServiceOfTheSameNameReplacesTheFirst)
{
    TestProduct product(true);
    StartWith<TwiceAskingServer>(&product);
    ASSERT_EQ(product.askedBy.size(), 2u);
    // Both are kept by the server; requests reach the second.
    EXPECT_EQ(mServer->GetServices().size(), 9u);
    Product::GetSelectedLayerResponse layer;
    EXPECT_EQ(mClient->Call("GetSelectedLayer", Product::GetSelectedLayerRequest(), layer).status, rpcz::status::OK);
    // 2 is the second service's tag; a 1 here would mean that the first still receives requests.
    EXPECT_EQ(layer.layer_index(), 2);
}

TEST_F(ProductServiceRegistrationTest, WithoutAProductServiceRequestsAnswerNoSuchService)
{
    struct Case {
        const char* name;
        bool hasProduct;
    };
    for (const Case c : {Case{"a product without a service", true}, Case{"no product", false}}) {
        SCOPED_TRACE(c.name);
        TestProduct product(false);
        StartWith(c.hasProduct ? &product : nullptr);
        // A product without a service is still asked once; without a product there is nobody to
        // ask.
        EXPECT_EQ(product.askedBy.size(), c.hasProduct ? 1u : 0u);
        // Just the server's own services: a null from the product adds no entry to the list.
        EXPECT_EQ(mServer->GetServices().size(), 7u);
        Product::GetUserSampleBankMemoryResponse memory;
        ProductClient::Outcome outcome =
            mClient->Call("GetUserSampleBankMemory", Product::GetUserSampleBankMemoryRequest(), memory);
        EXPECT_EQ(outcome.status, rpcz::status::APPLICATION_ERROR);
        // Differs from METHOD_NOT_IMPLEMENTED above: here no service of that name is found at all.
        EXPECT_EQ(outcome.applicationError, rpcz::rpc_response_header::NO_SUCH_SERVICE);
        // Ends this round while its product still exists. Without the resets, the next StartWith
        // would build its server beside the old one on the same context, since make_unique runs
        // before the assignment frees the old one.
        mClient.reset();
        mServer.reset();
    }
}

} // namespace
} // namespace Quorvane::Testing::ServerTesting
