/*
 * Runs the service generator in memory: schema text is parsed and built into a descriptor, the
 * generator writes through a context that keeps its output files as strings, and the tests search
 * those strings for the expected C++ text. A fixture holds one descriptor pool and one capture
 * context. The pool owns the descriptors built in it, so a descriptor pointer is good until the
 * pool is replaced. Output stays in the context until it is cleared, so a test that generates more
 * than once has to clear it in between.
 */
#include "RpcServiceGenerator/RpcServiceGenerator.h"

#include <gtest/gtest.h>

#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <map>
#include <memory>
#include <string>

#include "RpcServiceGenerator/CppNames.h"

namespace Quorvane {
namespace {

class CaptureContext : public google::protobuf::compiler::GeneratorContext {
public:
    // The caller owns the returned stream, as protobuf's interface lays down. The stream appends
    // straight into the map's string, whose address stays the same when further files are added,
    // so several outputs can be open together. Opening a name a second time would continue the old
    // text.
    google::protobuf::io::ZeroCopyOutputStream* Open(const std::string& name) override
    {
        return new google::protobuf::io::StringOutputStream(&files[name]);
    }
    std::map<std::string, std::string> files;
};

// Builds a schema file from its text into the test's pool.
class RpcServiceGeneratorTest : public ::testing::Test {
protected:
    // The parser reads the text but does not know the file's name, so the name is set before the
    // file enters the pool; output paths and include lines are derived from it. BuildFile gives
    // null for a schema it rejects, which is why callers test the result before using it.
    const google::protobuf::FileDescriptor* Build(const std::string& name, const std::string& text)
    {
        google::protobuf::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
        google::protobuf::io::Tokenizer tokenizer(&input, nullptr);
        google::protobuf::compiler::Parser parser;
        google::protobuf::FileDescriptorProto proto;
        EXPECT_TRUE(parser.Parse(&tokenizer, &proto));
        proto.set_name(name);
        return mPool->BuildFile(proto);
    }

    // A new generator is made for each call, so nothing but the context carries over from one call
    // to the next.
    bool Generate(const google::protobuf::FileDescriptor* file, const std::string& parameter,
                  std::string* error)
    {
        return RpcServiceGenerator().Generate(file, parameter, &mContext, error);
    }

    // A pool cannot hold two different files of the same name, so a test that reuses a name starts
    // a new one. Descriptors from the old pool are destroyed with it.
    void ResetPool() { mPool = std::make_unique<google::protobuf::DescriptorPool>(); }

    std::unique_ptr<google::protobuf::DescriptorPool> mPool = std::make_unique<google::protobuf::DescriptorPool>();
    CaptureContext mContext;
};

// Two methods make their order visible, the nested Inner message forces a joined class name, and
// the two-part package forces a nested namespace.
const char* kCalculator = R"(
syntax = "proto3";
package demo.calc;
message Numbers { int32 a = 1; int32 b = 2; }
message Outer { message Inner { int32 value = 1; } }
service Calculator {
  rpc Add (Numbers) returns (Numbers);
  rpc Wrap (Outer.Inner) returns (Outer);
}
)";

// An exact substring match: line breaks and indentation inside the expected text count as well.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(RpcServiceGeneratorTest, WritesOneBasePerServiceAtTheSourcePath)
{
    const google::protobuf::FileDescriptor* file = Build("Demo/Calc.proto", kCalculator);
    ASSERT_NE(file, nullptr);
    std::string error;
    // The prefix moves the output files and the recorded source name, while the include of the
    // message header and the schema name looked up at run time stay without it.
    ASSERT_TRUE(Generate(file, "mode=server,source_prefix=core/", &error)) << error;
    // Checked before the lookups below, because operator[] on the map adds an empty string for a
    // name that is absent and would change the count.
    ASSERT_EQ(mContext.files.size(), 2u);
    const std::string& header = mContext.files["core/Demo/Calc.rpcz.h"];
    const std::string& source = mContext.files["core/Demo/Calc.rpcz.cc"];

    EXPECT_TRUE(Contains(header, "#include \"Demo/Calc.pb.h\""));
    EXPECT_TRUE(Contains(header, "namespace demo::calc {"));
    EXPECT_TRUE(Contains(header, "class Calculator : public ::rpcz::service {"));
    EXPECT_TRUE(Contains(header, "virtual void Add(const ::demo::calc::Numbers& request,"));
    EXPECT_TRUE(Contains(header, "virtual void Wrap(const ::demo::calc::Outer_Inner& request,"));
    EXPECT_TRUE(Contains(header, "::rpcz::reply<::demo::calc::Outer> response"));
    // Both texts were found by the checks above, so this compares two real positions.
    EXPECT_LT(header.find("virtual void Add"), header.find("virtual void Wrap")) << "methods in schema order";

    // The first include of any kind has to be the one for the file's own header.
    EXPECT_EQ(source.find("#include \"core/Demo/Calc.rpcz.h\""), source.find("#include")) << "own header first";
    EXPECT_TRUE(Contains(source, "kSourceName = \"core/Demo/Calc\""));
    EXPECT_TRUE(Contains(source, "FindFileByName(\n            \"Demo/Calc.proto\")"));
    EXPECT_TRUE(Contains(source, "\"Method Add() not implemented.\""));
    EXPECT_TRUE(Contains(source, "\"Method Wrap() not implemented.\""));
    EXPECT_TRUE(Contains(source, "METHOD_NOT_IMPLEMENTED"));
    EXPECT_TRUE(Contains(source, "\"Bad method index; this should never happen.\""));
    EXPECT_TRUE(Contains(source, "\"CHECK failed: file != NULL: \""));
}

TEST_F(RpcServiceGeneratorTest, WritesOneStubPerServiceWithBothFormsOfEveryMethod)
{
    const google::protobuf::FileDescriptor* file = Build("Demo/Calc.proto", kCalculator);
    ASSERT_NE(file, nullptr);
    std::string error;
    ASSERT_TRUE(Generate(file, "mode=client", &error)) << error;
    ASSERT_EQ(mContext.files.size(), 2u);
    const std::string& header = mContext.files["Demo/Calc.stub.h"];
    const std::string& source = mContext.files["Demo/Calc.stub.cc"];

    EXPECT_TRUE(Contains(header, "#include \"Demo/Calc.pb.h\""));
    EXPECT_TRUE(Contains(header, "#include \"rpcz/rpc_error.h\""));
    EXPECT_TRUE(Contains(header, "namespace demo::calc {"));
    EXPECT_TRUE(Contains(header, "class Calculator_Stub {"));
    EXPECT_TRUE(Contains(header, "explicit Calculator_Stub(::rpcz::rpc_channel* channel, bool owns_channel = false);"));
    EXPECT_TRUE(Contains(header, "Calculator_Stub(::rpcz::rpc_channel* channel, const ::std::string& service_name,"));
    // Two overloads share the name: this one takes the caller's rpc and a closure to run when
    // done, the next one blocks and takes a deadline that defaults to -1.
    EXPECT_TRUE(Contains(header, "void Add(const ::demo::calc::Numbers& request, ::demo::calc::Numbers* response,\n"
                                 "        ::rpcz::rpc* rpc, ::rpcz::closure* done);"));
    EXPECT_TRUE(Contains(header, "void Add(const ::demo::calc::Numbers& request, ::demo::calc::Numbers* response,\n"
                                 "        ::std::int64_t deadline_ms = -1);"));
    EXPECT_TRUE(Contains(header, "void Wrap(const ::demo::calc::Outer_Inner& request, ::demo::calc::Outer* response,"));
    EXPECT_LT(header.find("void Add"), header.find("void Wrap")) << "methods in schema order";
    // The three members in their order.
    EXPECT_LT(header.find("::rpcz::rpc_channel* channel_;"), header.find("::std::string service_name_;"));
    EXPECT_LT(header.find("::std::string service_name_;"), header.find("bool owns_channel_;"));

    EXPECT_EQ(source.find("#include \"Demo/Calc.stub.h\""), source.find("#include")) << "own header first";
    EXPECT_TRUE(Contains(source, "kSourceName = \"Demo/Calc\""));
    EXPECT_TRUE(Contains(source, "\"CHECK failed: file != NULL: \""));
    // Method i takes the i-th method descriptor; the blocking form waits on
    // its own rpc and throws what failed.
    EXPECT_TRUE(Contains(source, "descriptor()->method(0), request, response, rpc, done);"));
    // The blocking form of the second method: it passes the address of its local rpc and no
    // closure, where the form above passes on the caller's rpc and closure.
    EXPECT_TRUE(Contains(source, "descriptor()->method(1), request, response, &rpc, nullptr);"));
    EXPECT_TRUE(Contains(source, "throw ::rpcz::rpc_error(rpc);"));
    // The channel is deleted on the condition that the stub was told to own it; by default it
    // stays with the caller.
    EXPECT_TRUE(Contains(source, "if (owns_channel_)\n        delete channel_;"));
}

TEST_F(RpcServiceGeneratorTest, FileWithoutServicesWritesNothing)
{
    const google::protobuf::FileDescriptor* file =
        Build("Plain.proto", "syntax = \"proto3\"; message Plain { int32 a = 1; }");
    ASSERT_NE(file, nullptr);
    std::string error;
    // A schema without services counts as success, and since the map stays empty no output was
    // even opened.
    EXPECT_TRUE(Generate(file, "", &error)) << error;
    EXPECT_TRUE(mContext.files.empty());
}

TEST_F(RpcServiceGeneratorTest, RefusesWhatItCannotWrite)
{
    struct Case {
        const char* name;
        const char* schema;
        const char* parameter;
        const char* error;
    };
    // The expected messages are complete texts. With an empty parameter the name clashes are
    // reported against the service base, so server is the mode used when none is given. The two
    // streaming cases differ in direction, one streaming the request and one the response, and
    // both are refused.
    const Case cases[] = {
        {"unknown mode", kCalculator, "mode=proxy", "unknown mode \"proxy\" (known: server, client)"},
        {"unknown parameter", kCalculator, "colour=red", "unknown parameter \"colour\""},
        {"a method named as a base operation",
         "syntax = \"proto3\"; message M {} service S { rpc call_method (M) returns (M); }", "",
         "S.call_method: the method's name is an operation of the service base"},
        {"a method named as its service", "syntax = \"proto3\"; message M {} service S { rpc S (M) returns (M); }",
         "", "S.S: a method named as its service"},
        {"a method named as a stub operation",
         "syntax = \"proto3\"; message M {} service S { rpc channel (M) returns (M); }", "mode=client",
         "S.channel: the method's name is an operation of the stub"},
        {"a method named as its stub",
         "syntax = \"proto3\"; message M {} service S { rpc S_Stub (M) returns (M); }", "mode=client",
         "S.S_Stub: a method named as its stub"},
        {"a stub of a streaming method",
         "syntax = \"proto3\"; message M {} service S { rpc Watch (stream M) returns (M); }", "mode=client",
         "S.Watch: streaming methods are not supported"},
        {"a streaming method",
         "syntax = \"proto3\"; message M {} service S { rpc Watch (M) returns (stream M); }", "",
         "S.Watch: streaming methods are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name and reuse the names M and S with different content, which
        // a single pool would reject.
        ResetPool();
        const google::protobuf::FileDescriptor* file = Build("Refused.proto", c.schema);
        ASSERT_NE(file, nullptr);
        std::string error;
        mContext.files.clear();
        EXPECT_FALSE(Generate(file, c.parameter, &error));
        EXPECT_EQ(error, c.error);
        // Refusal has to come before an output is opened: even an empty file would leave an entry
        // here.
        EXPECT_TRUE(mContext.files.empty());
    }
}

TEST_F(RpcServiceGeneratorTest, ClassNamesFollowProtocsCppNames)
{
    const google::protobuf::FileDescriptor* packaged = Build("Demo/Calc.proto", kCalculator);
    // Both files fit in one pool although each has an Outer, because one is demo.calc.Outer and
    // the other has no package.
    const google::protobuf::FileDescriptor* plain =
        Build("Plain.proto", "syntax = \"proto3\"; message Outer { message Inner {} }");
    ASSERT_NE(packaged, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(CppNames::NamespaceOf(packaged), "demo::calc");
    EXPECT_EQ(CppNames::NamespaceOf(plain), "");
    EXPECT_EQ(CppNames::QualifiedClassName(packaged->FindMessageTypeByName("Numbers")), "::demo::calc::Numbers");
    // The leading colons stay even without a package, and the nesting becomes an underscore
    // instead of a scope.
    EXPECT_EQ(CppNames::QualifiedClassName(plain->message_type(0)->nested_type(0)), "::Outer_Inner");
    // The folders are kept and the extension alone is cut off; the message header then adds .pb.h
    // to that stem.
    EXPECT_EQ(CppNames::StemOf("API/Message/ClientMessages.proto"), "API/Message/ClientMessages");
    EXPECT_EQ(CppNames::MessageHeaderOf("API/Message/ClientMessages.proto"), "API/Message/ClientMessages.pb.h");
}

} // namespace
} // namespace Quorvane
