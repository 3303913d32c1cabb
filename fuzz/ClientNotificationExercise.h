#pragma once

// Feeds one byte string to a client as what its peer sends: notifications
// (whole, addressed to an object the client holds, or one case of the
// notification around the bytes) and answers of the scripted server to the
// requests the client then makes. The client is joined to a scripted server
// in process and holds proxies with listeners, descriptors, an undo manager
// with a change listener, a view and the sound library with listeners, the
// mixer feedback with a listener. Shared by the libFuzzer target and the
// corpus replay test; nothing here may crash, hang or read out of bounds,
// whatever the bytes.
//
// The input is a list of records: a kind byte, a two-byte little-endian
// length (cut to what is left) and that many bytes.
//   kind % 4 == 0: the bytes are published as one notification;
//   kind % 4 == 1: the first byte picks an addressee the client knows, and
//                  the notification is its id followed by the other bytes;
//   kind % 4 == 2: the first byte picks a request, the other bytes are the
//                  server's answer to it, and the client makes the request;
//   kind % 4 == 3: the first byte picks an addressee, the second a case of
//                  the notification, and the other bytes are that case's
//                  message.
// After the records a checkpoint waits until the client has handled every
// notification; a client that the bytes disconnected joins again at the
// next input.

#include <google/protobuf/descriptor.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "API/Client/RemoteFileSystem.h"
#include "API/Client/DesktopSoundDatabaseViewBase.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemoteParameterDescriptor.h"
#include "API/Client/RemotePerformanceMixerFeedback.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Client/RemoteUndoManager.h"
#include "API/Client/TessaloomClient.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"
#include "Storage/ObjectListener.h"
#include "System/ChangeListener.h"
#include "core/API/Client/ScriptedServer/ObjectTable.h"
#include "core/API/Client/ScriptedServer/ScriptedServer.h"
#include "fuzz/WrappingSum.h"

namespace Quorvane::Fuzzing {

class ClientNotificationExercise {
public:
    ClientNotificationExercise() : mServer(Testing::ScriptedServer::Transport::kInproc), mTable(mServer)
    {
        using Testing::Digest;
        mTable.AddDescriptor(100, Testing::IntDescriptorDigest("Level", 0, 127));
        mTable.AddDescriptor(101, Testing::IntDescriptorDigest("Pan", -64, 63));
        mTable.Add(Digest(1, "", "", {}, {10}));
        auto program = Digest(10, "Program", "|Program", {1}, {20, 21});
        program.set_undo_manager_id(900);
        mTable.Add(program);
        auto level = Testing::ValueDigest(20, "Level", "|Program|Level", 100, 64, "64", {10, 1});
        level.set_undo_manager_id(900);
        mTable.Add(level);
        mTable.Add(Digest(21, "Layer", "|Program|Layer", {10, 1}, {30}));
        mTable.Add(Digest(30, "Inner", "|Program|Layer|Inner", {21, 10, 1}));
        mTable.Add(Testing::ValueDigest(40, "Pan", "|Pan", 101, 0, "0", {1}));
        ZarnProtocolMessage::CreateViewResponse created;
        created.set_view_id(31);
        mServer.SetResponse("SoundLibraryService", "CreateView", created);
        mServer.SetPingInterval(0);
        const auto* cases = ZarnProtocolMessage::ServerPublishMessage::descriptor()->oneof_decl(0);
        for (int i = 0; i < cases->field_count(); ++i)
            mCaseNumbers.push_back(cases->field(i)->number());
        mClient.SetPollInterval(20);
    }

    ~ClientNotificationExercise()
    {
        Release();
        mClient.Disconnect();
    }

    ClientNotificationExercise(const ClientNotificationExercise&) = delete;
    ClientNotificationExercise& operator=(const ClientNotificationExercise&) = delete;

    // Runs one input; answers a sum of what the client then reports, so
    // that the reads are not optimised away.
    std::int64_t Run(const std::uint8_t* data, std::size_t size)
    {
        if (!Prepare())
            return 0;
        std::size_t at = 0;
        while (at < size) {
            const std::uint8_t kind = data[at++];
            std::size_t length = 0;
            if (at < size)
                length = data[at++];
            if (at < size)
                length |= static_cast<std::size_t>(data[at++]) << 8;
            if (length > size - at)
                length = size - at;
            Record(kind, std::string(reinterpret_cast<const char*>(data + at), length));
            at += length;
        }
        std::int64_t sum = 0;
        if (mClient.IsConnected())
            sum += mClient.Checkpoint(2000) ? 1 : 0;
        AddWrapping(sum, Read());
        // The server keeps every request it received: not across inputs.
        mServer.ClearRequests();
        return sum;
    }

private:
    // Counts every call it hears; reads what it is told about. The indexes
    // and counts come from the bytes: they add as 64-bit numbers, and the
    // atomic count wraps round.
    class Listener : public ObjectListener,
                     public ChangeListener,
                     public Desktop::SoundLibraryBase::Listener,
                     public Desktop::SoundDatabaseViewBase::Listener,
                     public RemotePerformanceMixerFeedback::Listener {
    public:
        void ObjectDeleted(Object*) override { ++calls; }
        void ObjectEnablementChanged(Object* o) override { calls += o->IsEnabled(); }
        void ObjectRenamed(Object* o) override { calls += static_cast<int>(std::string(o->GetName()).size()); }
        void ObjectValueAboutToChange(Object*) override { ++calls; }
        void ObjectValueChanged(Object* o) override { calls += static_cast<int>(o->GetValue().ToString().size()); }
        void ObjectValueDescriptorReassigned(Object* o) override { calls += o->GetParameterDescriptor() != nullptr; }
        void ObjectInfoChanged(Object*) override { ++calls; }
        void ObjectDatabaseIdChanged(Object* o) override { calls += static_cast<int>(o->GetDatabaseRowId() & 1); }
        void ObjectRecallStarted(Object*) override { ++calls; }
        void ObjectRecallCompleted(Object*) override { ++calls; }
        void ChildChanged(Object* parent, int, Object*) override { calls += parent->GetNumChildren(); }
        void ChildAdded(Object*, int index, int count) override { calls += std::int64_t{index} + count; }
        void ChildRemoved(Object*, int index, int count) override { calls += std::int64_t{index} + count; }
        void ChildRearranged(Object*, const std::vector<int>& positions) override
        {
            calls += static_cast<int>(positions.size());
        }
        void ChangeListenerCallback(ChangeBroadcaster*) override { ++calls; }
        void CollectionsAdded(Desktop::SoundLibraryBase*, const Desktop::SoundLibraryBase::CollectionNameMap& c) override
        {
            calls += static_cast<int>(c.size());
        }
        void CollectionsRemoved(Desktop::SoundLibraryBase*,
                                const Desktop::SoundLibraryBase::CollectionNameMap& c) override
        {
            calls += static_cast<int>(c.size());
        }
        void SoundsAdded(Desktop::SoundLibraryBase*, const SparseSet<long>& ids) override
        {
            calls += ids.GetRangeCount();
        }
        void SoundsRemoved(Desktop::SoundLibraryBase*, const SparseSet<long>& ids) override
        {
            calls += ids.GetRangeCount();
        }
        void SoundsChanged(Desktop::SoundLibraryBase*, const SparseSet<long>& ids) override
        {
            calls += ids.GetRangeCount();
        }
        void CollectionPreloadChanged(Desktop::SoundLibraryBase*, const Uuid&, bool preload) override
        {
            calls += preload;
        }
        void ViewUpdated(Desktop::SoundDatabaseViewBase* view) override { ++calls; (void)view; }
        void MixerFeedbackChanged(const std::vector<std::int64_t>& ids) override
        {
            calls += static_cast<int>(ids.size());
        }

        // Counted on the client thread, read on the exercising thread.
        std::atomic<std::int64_t> calls{0};
    };

    // Joined, with everything held and listened to.
    bool Prepare()
    {
        if (!mClient.IsConnected()) {
            Release();
            if (mClient.Connect("Fuzzer", "1", mServer.Host(), mServer.Port(), "tessaloom") != Client::kJoined)
                return false;
        }
        if (!mProgram) {
            mProgram = mClient.GetObject(10);
            mLevel = mClient.GetObject(20);
            mPan = mClient.GetRemoteObject("|Pan");
            for (Object* object : {mProgram.Get(), mLevel.Get(), mPan.Get()})
                if (object != nullptr)
                    object->AddListener(&mListener);
            if (mProgram && mProgram->GetChildObject(1) != nullptr)
                mLayer = ObjectReference(mProgram->GetChildObject(1));
            if (mLevel)
                mUndo = RemoteUndoManager::Get(mClient, 900);
            if (mUndo)
                mUndo->AddChangeListener(&mListener);
            if (RemoteSoundLibrary* library = mClient.GetSoundLibrary()) {
                library->AddListener(&mListener);
                mListenedLibrary = library;
                mView.reset(library->CreateView());
                if (mView)
                    mView->AddListener(&mListener);
            }
            if (RemotePerformanceMixerFeedback* feedback = mClient.GetMixerFeedback()) {
                feedback->AddListener(&mListener);
                mListenedFeedback = feedback;
            }
        }
        return true;
    }

    void Release()
    {
        if (mView)
            mView->RemoveListener(&mListener);
        mView.reset();
        // The ones listened to, which a lost join has replaced by others (or
        // none) in the client, and which stay until the client goes.
        if (mListenedLibrary != nullptr)
            mListenedLibrary->RemoveListener(&mListener);
        mListenedLibrary = nullptr;
        if (mListenedFeedback != nullptr)
            mListenedFeedback->RemoveListener(&mListener);
        mListenedFeedback = nullptr;
        if (mUndo)
            mUndo->RemoveChangeListenerAndWait(&mListener);
        mUndo.reset();
        for (Object* object : {mProgram.Get(), mLevel.Get(), mPan.Get()})
            if (object != nullptr)
                object->RemoveListener(&mListener);
        mLayer.Reset();
        mPan.Reset();
        mLevel.Reset();
        mProgram.Reset();
    }

    // The addressees a record may name: objects, descriptors, the undo
    // manager, the view, the library and mixer feedback (1), and ids
    // nobody holds.
    std::int64_t Addressee(std::uint8_t pick) const
    {
        static const std::int64_t ids[] = {1, 10, 20, 21, 30, 40, 100, 101, 900, 31, 0, 77, -1, 1LL << 40};
        return ids[pick % (sizeof ids / sizeof ids[0])];
    }

    static void AppendVarint(std::string& out, std::uint64_t value)
    {
        while (value >= 0x80) {
            out += static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        out += static_cast<char>(value);
    }

    void Record(std::uint8_t kind, const std::string& bytes)
    {
        switch (kind % 4) {
        case 0:
            mServer.PublishBytes(bytes);
            break;
        case 1: {
            std::string message("\x08", 1);
            AppendVarint(message, static_cast<std::uint64_t>(Addressee(bytes.empty() ? 0 : bytes[0])));
            if (!bytes.empty())
                message += bytes.substr(1);
            mServer.PublishBytes(message);
            break;
        }
        case 2:
            if (!bytes.empty())
                Answer(static_cast<std::uint8_t>(bytes[0]), bytes.substr(1));
            break;
        default: {
            if (bytes.size() < 2)
                break;
            std::string message("\x08", 1);
            AppendVarint(message, static_cast<std::uint64_t>(Addressee(static_cast<std::uint8_t>(bytes[0]))));
            const int number = mCaseNumbers[static_cast<std::uint8_t>(bytes[1]) % mCaseNumbers.size()];
            AppendVarint(message, (static_cast<std::uint64_t>(number) << 3) | 2);
            AppendVarint(message, bytes.size() - 2);
            message += bytes.substr(2);
            mServer.PublishBytes(message);
            break;
        }
        }
    }

    // The server answers the request picked with `payload`, and the client
    // makes it.
    void Answer(std::uint8_t pick, const std::string& payload)
    {
        struct Request {
            const char* service;
            const char* method;
        };
        static const Request requests[] = {
            {"ObjectService", "GetDigest"},
            {"ObjectService", "GetMultipleDigests"},
            {"ObjectService", "GetDeepDigest"},
            {"ObjectService", "GetValueAsText"},
            {"ParameterDescriptorService", "GetDigest"},
            {"UndoService", "GetStatus"},
            {"SoundLibraryService", "CountResults"},
            {"SoundLibraryService", "ReadRecords"},
            {"SoundLibraryService", "GetTotalWaveMotionDataSize"},
            {"SoundLibraryService", "ReadRecord"},
            {"FileSystemService", "GetRootPath"},
            {"FileSystemService", "GetFileList"},
            {"ObjectService", "CollectModulationTargets"},
        };
        const std::size_t which = pick % (sizeof requests / sizeof requests[0]);
        Testing::ScriptedServer::Answer answer;
        answer.rawPayload = std::make_shared<std::string>(payload);
        mServer.SetHandler(requests[which].service, requests[which].method,
                           [answer](const Testing::RecordedRequest&) { return answer; });
        MakeRequest(which);
        ClearAnswers();
        // The table answers the object and descriptor services again.
        mTable.Script(mServer);
    }

    void MakeRequest(std::size_t which)
    {
        if (!mClient.IsConnected())
            return;
        switch (which) {
        case 0: {
            ObjectReference fresh = mClient.GetObject(50 + static_cast<std::int64_t>(mNextFresh++ % 8));
            if (fresh)
                AddWrapping(mSum, fresh->GetNumChildren() +
                                      static_cast<std::int64_t>(std::string(fresh->GetName()).size()));
            break;
        }
        case 1: {
            std::vector<ObjectReference> objects;
            AddWrapping(mSum, mClient.GetMultipleDigests({"|A", "|B", "|A"}, objects));
            for (const ObjectReference& object : objects)
                if (object)
                    AddWrapping(mSum, object->GetNumChildren());
            break;
        }
        case 2: {
            std::vector<ObjectReference> objects;
            AddWrapping(mSum, mClient.GetDeepDigest("|Elsewhere", objects));
            AddWrapping(mSum, static_cast<std::int64_t>(objects.size()));
            break;
        }
        case 3:
            if (mLevel)
                AddWrapping(mSum, static_cast<std::int64_t>(
                                      mLevel->GetValueAsText(ParameterValue(std::int32_t{3})).size()));
            break;
        case 4: {
            const auto descriptor = mClient.GetParameterDescriptor(700 + static_cast<std::int64_t>(mNextFresh++ % 8));
            if (descriptor)
                AddWrapping(mSum, descriptor->GetMaximumInt() + static_cast<std::int64_t>(descriptor->GetType()));
            break;
        }
        case 5: {
            const auto undo = RemoteUndoManager::Get(mClient, 950 + static_cast<std::int64_t>(mNextFresh++ % 8));
            if (undo)
                AddWrapping(mSum, undo->CanUndo() + static_cast<std::int64_t>(undo->GetUndoName().size()));
            break;
        }
        case 6:
            if (mView)
                AddWrapping(mSum, mView->CountResults());
            break;
        case 7:
            if (mView) {
                Desktop::SoundLibraryBase::RecordList records;
                mView->ReadRecords(&records, 10, 0);
                AddWrapping(mSum, static_cast<std::int64_t>(records.size()));
            }
            break;
        case 8:
            if (RemoteSoundLibrary* library = mClient.GetSoundLibrary())
                AddWrapping(mSum, static_cast<std::int64_t>(library->GetTotalWaveMotionDataSize() & 0xFFFF));
            break;
        case 9:
            if (RemoteSoundLibrary* library = mClient.GetSoundLibrary()) {
                Desktop::SoundLibraryBase::Record record;
                AddWrapping(mSum, library->ReadRecord(std::int64_t{5}, record));
            }
            break;
        case 10:
            if (RemoteFileSystem* files = mClient.GetFileSystem())
                AddWrapping(mSum, static_cast<std::int64_t>(files->GetRootPath().toString().size()));
            break;
        case 11:
            if (RemoteFileSystem* files = mClient.GetFileSystem()) {
                std::vector<FileSystemBase::FileNode> nodes;
                AddWrapping(mSum, files->GetFileList(Poco::Path("/data/Internal"), nodes, true));
                AddWrapping(mSum, static_cast<std::int64_t>(nodes.size()));
            }
            break;
        default: {
            std::vector<ObjectReference> targets;
            AddWrapping(mSum, mClient.CollectModulationTargets(20, targets));
            AddWrapping(mSum, static_cast<std::int64_t>(targets.size()));
            break;
        }
        }
    }

    void ClearAnswers()
    {
        for (const auto& [service, method] :
             {std::pair<const char*, const char*>{"UndoService", "GetStatus"},
              {"SoundLibraryService", "CountResults"},
              {"SoundLibraryService", "ReadRecords"},
              {"SoundLibraryService", "GetTotalWaveMotionDataSize"},
              {"SoundLibraryService", "ReadRecord"},
              {"FileSystemService", "GetRootPath"},
              {"FileSystemService", "GetFileList"},
              {"ObjectService", "GetValueAsText"},
              {"ObjectService", "CollectModulationTargets"}})
            mServer.ClearHandler(service, method);
    }

    // Reads what the held objects now report.
    std::int64_t Read()
    {
        std::int64_t sum = mSum;
        AddWrapping(sum, mListener.calls);
        for (Object* object : {mProgram.Get(), mLevel.Get(), mPan.Get(), mLayer.Get()}) {
            if (object == nullptr)
                continue;
            AddWrapping(sum, static_cast<std::int64_t>(std::string(object->GetName()).size() +
                                                       object->GetFullPath().size()));
            AddWrapping(sum, object->GetNumChildren() + object->IsEnabled() + object->GetValue().IsNull());
            for (int i = 0; i < object->GetNumChildren() && i < 4; ++i)
                AddWrapping(sum, object->GetChildObject(i) != nullptr);
            if (object->GetParameterDescriptor() != nullptr)
                AddWrapping(sum, static_cast<std::int64_t>(object->GetValueAsText(object->GetValue()).size()));
        }
        if (mUndo)
            AddWrapping(sum, mUndo->CanUndo() + mUndo->CanRedo() + mUndo->IsDirty());
        return sum;
    }

    Testing::ScriptedServer mServer;
    Testing::ObjectTable mTable;
    Tessal8::TessaloomClient mClient;
    Listener mListener;
    std::vector<int> mCaseNumbers;
    ObjectReference mProgram;
    ObjectReference mLevel;
    ObjectReference mPan;
    ObjectReference mLayer;
    std::shared_ptr<RemoteUndoManager> mUndo;
    std::unique_ptr<Desktop::SoundDatabaseViewBase> mView;
    // The sound library and mixer feedback that mListener was added to.
    RemoteSoundLibrary* mListenedLibrary = nullptr;
    RemotePerformanceMixerFeedback* mListenedFeedback = nullptr;
    std::uint64_t mNextFresh = 0;
    std::int64_t mSum = 0;
};

} // namespace Quorvane::Fuzzing
