// The object clipboard over proxies of a scripted tree.

#include <gtest/gtest.h>

#include "API/Client/Clipboard.h"
#include "API/Client/RemoteObject.h"
#include "API/Message/UndoMessages.pb.h"
#include "ClientTestSupport.h"

namespace Quorvane {
namespace {

using Testing::Digest;
using Testing::JoinedClient;
using Testing::ObjectTable;
using Testing::ScriptedServer;

// A list of programs (ids 11 to 13) below a bank (10), a layer (14) among
// them, each program with a "Name" child whose value is its name; the
// programs' edits go to the bank's undo manager.
class ClipboardTest : public ::testing::Test {
protected:
    // The object table is scripted here, before SetUp joins the client, so the whole tree is in
    // place when the first proxy is asked for.
    ClipboardTest() : table(joined.server)
    {
        // The helper makes an integer descriptor, so its type is changed to a string. Every "Name"
        // child refers to this one descriptor by id 100.
        auto text = Testing::IntDescriptorDigest("Name", 0, 0);
        text.mutable_value_descriptor()->set_type(ZarnProtocolMessage::ParameterDescriptor::STRING);
        table.AddDescriptor(100, text);
        // The child order matters to the tests: the layer sits between P2 and P3, so indexes 0, 1,
        // 2 and 3 give ids 11, 12, 14 and 13. P3 is therefore GetChildObject(3), not 2.
        auto bank = Digest(10, "Bank", "|Bank", {1}, {11, 12, 14, 13});
        bank.set_child_storage_type_name("Program");
        bank.set_undo_manager_id(900);
        table.Add(bank);
        AddProgram(11, "P1");
        AddProgram(12, "P2");
        AddProgram(13, "P3");
        auto layer = Digest(14, "Layer", "|Bank|Layer", {10, 1});
        layer.set_storage_type_name("Layer");
        table.Add(layer);
        // Each buffer carries the id of the object it was written from, for example "buffer 11"
        // for P1, so a later paste shows which source reached which target.
        joined.server.SetHandler("ObjectService", "WriteToBuffer", [](const Testing::RecordedRequest& request) {
            auto response = std::make_shared<ZarnProtocolMessage::WriteToBufferResponse>();
            response->set_buffer(
                "buffer " + std::to_string(request.As<ZarnProtocolMessage::WriteToBufferRequest>().object_path().id()));
            ScriptedServer::Answer answer;
            answer.response = response;
            return answer;
        });
        // These are the default answers for every test, both permitting creation. A test that
        // needs a refusal sets its own response over them.
        ZarnProtocolMessage::CanCreateTypeResponse canCreate;
        canCreate.set_can_create_type(true);
        joined.server.SetResponse("ObjectService", "CanCreateType", canCreate);
        ZarnProtocolMessage::CanCreateChildResponse canCreateChild;
        canCreateChild.set_can_create_child(true);
        joined.server.SetResponse("ObjectService", "CanCreateChildObject", canCreateChild);
        // The new program joins the table before the answer names its id, so the client can look
        // the object up as soon as it learns of it. Ids count up from 40, clear of the scripted 10
        // to 14, which lets a test predict them: the first created child is 40, the second 41.
        joined.server.SetHandler("ObjectService", "CreateChildObject", [this](const Testing::RecordedRequest& request) {
            const auto asked = request.As<ZarnProtocolMessage::CreateChildRequest>();
            const std::int64_t id = nextChild++;
            AddProgram(id, "New");
            auto response = std::make_shared<ZarnProtocolMessage::CreateChildResponse>();
            response->set_start_index(asked.start_index());
            response->add_child_object_id(id);
            ScriptedServer::Answer answer;
            answer.response = response;
            return answer;
        });
    }

    // The "Name" child takes the program's id plus 100, so program 11 has child 111 and created
    // program 40 has child 140. Its value is the name with " display" appended, which differs from
    // the object's own name so that a test can tell which of the two was used.
    void AddProgram(std::int64_t id, const std::string& name)
    {
        auto program = Digest(id, name, "|Bank|" + name, {10, 1}, {id + 100});
        program.set_storage_type_name("Program");
        program.set_is_storable(true);
        // The server names the undo manager an object's edits go to, which
        // for a program is its bank's.
        program.set_undo_manager_id(900);
        table.Add(program);
        auto child = Testing::Digest(id + 100, "Name", "|Bank|" + name + "|Name", {id, 10, 1});
        child.mutable_value()->set_string_value(name + " display");
        child.set_value_descriptor_id(100);
        table.Add(child);
    }

    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so the tests can use the bank
        // without checking it.
        ASSERT_TRUE(joined.Join());
        bank = joined.client.GetObject(10);
        ASSERT_TRUE(bank);
    }

    // The ids the buffers were read into, in order, with the buffers.
    std::vector<std::string> Pasted()
    {
        // An entry reads target id, "<", buffer: "12<buffer 11" means that P1's content was
        // written into P2.
        std::vector<std::string> pasted;
        for (const auto& request : joined.server.GetRequests("ObjectService", "ReadFromBuffer")) {
            const auto read = request.As<ZarnProtocolMessage::ReadFromBufferRequest>();
            pasted.push_back(std::to_string(read.object_path().id()) + "<" + read.buffer());
        }
        return pasted;
    }

    // Declared before the table, which is constructed from its server, and so also destroyed after
    // the table and the bank's reference.
    JoinedClient joined;
    ObjectTable table;
    ObjectReference bank;
    std::int64_t nextChild = 40;
};

TEST_F(ClipboardTest, CopyTakesTheDisplayNameOfANameChild)
{
    Clipboard clipboard(&joined.client);
    Object* p1 = bank->GetChildObject(0);
    ASSERT_TRUE(clipboard.Copy(p1, "Programs"));
    EXPECT_EQ(clipboard.GetContentTypeName(), "Program");
    Object* p2 = bank->GetChildObject(1);
    // The source appears by the value of its "Name" child, the target by its object name: 'P2',
    // not 'P2 display'.
    EXPECT_EQ(clipboard.GetPasteUndoText(p2), "Paste Program 'P1 display' to 'P2'");
    // Without a "Name" child, the object's own name.
    ASSERT_TRUE(clipboard.Copy(bank->GetChildObject(2), "Layers"));
    EXPECT_EQ(clipboard.GetPasteUndoText(p2), "Paste Layer 'Layer' to 'P2'");
    // A failed copy keeps the content.
    joined.server.SetError("ObjectService", "WriteToBuffer", -6, "no");
    EXPECT_FALSE(clipboard.Copy(p1, "Programs"));
    EXPECT_EQ(clipboard.GetContentTypeName(), "Layer");
}

TEST_F(ClipboardTest, CopyMultipleOfOneTypeOnly)
{
    Clipboard clipboard(&joined.client);
    std::vector<Object*> programs{bank->GetChildObject(0), bank->GetChildObject(1), bank->GetChildObject(3)};
    ASSERT_TRUE(clipboard.CopyMultiple(programs, nullptr, "Programs"));
    EXPECT_EQ(clipboard.GetBufferCount(), 3u);
    // With several objects copied, the text names them by the string given to CopyMultiple instead
    // of by any one object.
    EXPECT_EQ(clipboard.GetPasteUndoText(bank.Get()), "Paste Program 'Programs' to 'Bank'");
    std::vector<Object*> mixed{bank->GetChildObject(0), bank->GetChildObject(2)};
    EXPECT_FALSE(clipboard.CopyMultiple(mixed, nullptr, "Programs"));
    // The refused mixed copy leaves the three earlier buffers in place.
    EXPECT_EQ(clipboard.GetBufferCount(), 3u);
    EXPECT_FALSE(clipboard.CopyMultiple({}, nullptr, "Programs"));
}

TEST_F(ClipboardTest, CanPasteNeedsTheCategoryAndAType)
{
    Clipboard clipboard(&joined.client);
    EXPECT_FALSE(clipboard.CanPaste(bank->GetChildObject(0), "Programs")) << "empty";
    ASSERT_TRUE(clipboard.Copy(bank->GetChildObject(0), "Programs"));
    EXPECT_TRUE(clipboard.CanPaste(bank->GetChildObject(1), "Programs"));
    EXPECT_FALSE(clipboard.CanPaste(bank->GetChildObject(1), "Performances"));
    EXPECT_TRUE(clipboard.CanPaste(bank.Get(), "Programs")) << "a container that makes programs";
    EXPECT_FALSE(clipboard.CanPaste(nullptr, "Programs"));
}

TEST_F(ClipboardTest, MoreTargetsThanBuffersRepeatTheBuffersAndOtherTypesAreSkipped)
{
    Clipboard clipboard(&joined.client);
    ASSERT_TRUE(clipboard.CopyMultiple({bank->GetChildObject(0), bank->GetChildObject(1)}, nullptr, "Programs"));
    // Drops what the copy sent, so that the checks below see the paste's requests alone.
    joined.server.ClearRequests();
    std::vector<Object*> targets{bank->GetChildObject(1), bank->GetChildObject(2), bank->GetChildObject(3),
                                 bank->GetChildObject(0), bank->GetChildObject(1)};
    ASSERT_TRUE(clipboard.Paste(targets, true, nullptr, 0));
    // Two buffers go round four programs: P2 gets 11, P3 gets 12, P1 gets 11 again and P2, listed
    // twice, ends with 12. The skipped layer uses up no buffer, or P3 would have received buffer
    // 11.
    EXPECT_EQ(Pasted(), (std::vector<std::string>{"12<buffer 11", "13<buffer 12", "11<buffer 11", "12<buffer 12"}))
        << "the layer among the targets is skipped";
    // All four writes share one transaction, named after the first target.
    const auto begun = joined.server.GetRequests("UndoService", "BeginNewTransaction");
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_EQ(begun[0].As<ZarnProtocolMessage::BeginNewTransactionRequest>().action_name(),
              "Paste Program 'Programs' to 'P2'");
}

TEST_F(ClipboardTest, BuffersBeyondTheTargetsGoToTheFollowingSiblingsThenNewChildren)
{
    Clipboard clipboard(&joined.client);
    ASSERT_TRUE(clipboard.CopyMultiple({bank->GetChildObject(0), bank->GetChildObject(1), bank->GetChildObject(3)},
                                       nullptr, "Programs"));
    joined.server.ClearRequests();
    // Over P2 (index 1): buffer 1 into it, then the layer at index 2 is of
    // another type and skipped, P3 at index 3 takes buffer 2, a new child at
    // the end takes buffer 3.
    ASSERT_TRUE(clipboard.Paste({bank->GetChildObject(1)}, false, nullptr, 0));
    EXPECT_EQ(Pasted(), (std::vector<std::string>{"12<buffer 11", "13<buffer 12", "40<buffer 13"}));
    EXPECT_EQ(joined.server.CountRequests("ObjectService", "CreateChildObject"), 1u);
    EXPECT_EQ(joined.server.CountRequests("ClientService", "Checkpoint"), 2u) << "before each write after the target";
}

TEST_F(ClipboardTest, TheChildLimitStopsThePaste)
{
    Clipboard clipboard(&joined.client);
    ASSERT_TRUE(clipboard.CopyMultiple({bank->GetChildObject(0), bank->GetChildObject(1), bank->GetChildObject(3)},
                                       nullptr, "Programs"));
    joined.server.ClearRequests();
    // P3 is the bank's last child, at index 3. The first buffer goes into it; the other two would
    // need a fifth and sixth child, over the limit of 4, so they are dropped and the paste still
    // succeeds.
    ASSERT_TRUE(clipboard.Paste({bank->GetChildObject(3)}, false, nullptr, 4));
    EXPECT_EQ(Pasted(), (std::vector<std::string>{"13<buffer 11"}));
    EXPECT_EQ(joined.server.CountRequests("ObjectService", "CreateChildObject"), 0u);
}

TEST_F(ClipboardTest, PastingIntoAContainer)
{
    Clipboard clipboard(&joined.client);
    ASSERT_TRUE(clipboard.CopyMultiple({bank->GetChildObject(0), bank->GetChildObject(1)}, nullptr, "Programs"));
    joined.server.ClearRequests();
    ASSERT_TRUE(clipboard.Paste({bank.Get()}, false, nullptr, 0));
    // A container as target keeps its existing programs: each buffer gets a new child.
    EXPECT_EQ(Pasted(), (std::vector<std::string>{"40<buffer 11", "41<buffer 12"}));
    // A limit equal to the number of children adds nothing.
    joined.server.ClearRequests();
    // Reaching the limit counts as success with nothing written, unlike the refusal below, which
    // fails the paste.
    EXPECT_TRUE(clipboard.Paste({bank.Get()}, false, nullptr, bank->GetNumChildren()));
    EXPECT_TRUE(Pasted().empty());
    // A container that cannot make the type.
    ZarnProtocolMessage::CanCreateTypeResponse cannot;
    // The response's flag is left unset, which replaces the fixture's permission with a refusal.
    joined.server.SetResponse("ObjectService", "CanCreateType", cannot);
    EXPECT_FALSE(clipboard.Paste({bank.Get()}, false, nullptr, 0));
}

TEST_F(ClipboardTest, FindStorableObjectWalksUp)
{
    // Object 111, the "Name" child of P1. It is not marked storable, so the search has to go up to
    // its parent, 11.
    Object* name = bank->GetChildObject(0)->GetChildObject(0);
    ASSERT_NE(name, nullptr);
    ObjectReference storable = Clipboard::FindStorableObject(name);
    ASSERT_TRUE(storable);
    EXPECT_EQ(storable->GetID(), 11u);
    // The fixture marks only programs as storable, so a search that starts at the bank, above
    // them, gives an empty reference.
    EXPECT_FALSE(Clipboard::FindStorableObject(bank.Get()));
}

} // namespace
} // namespace Quorvane
