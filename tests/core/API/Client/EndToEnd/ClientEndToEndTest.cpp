// The client library against the real TovikSynth: each test starts the
// program as `make run` does, in a sandbox and on a port pair of its own
// (so that ctest runs them side by side), and talks to it through the
// library as a desktop program would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "API/Client/Clipboard.h"
#include "API/Client/DesktopSoundDatabaseViewBase.h"
#include "API/Client/RemoteEventManager.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Client/TessaloomClient.h"
#include "EndToEnd/InstrumentRun.h"
#include "Storage/ObjectListener.h"
#include "Storage/UndoManagerBase.h"
#include "TestSupport/ToolRun.h"
#include "core/API/Client/ScriptedServer/ConnectionForwarder.h"

namespace Quorvane {
namespace {

namespace fs = std::filesystem;
using Testing::InstrumentRun;
using Clock = std::chrono::steady_clock;

// Upper bound for a wait, not a delay: the waits return as soon as their condition holds, so a
// generous value costs time only in a test that fails. The program's own start is waited for
// separately, in the InstrumentRun constructor.
constexpr auto kWait = std::chrono::seconds(20);
constexpr const char* kPerformance = "|Current Performance|Object";

// Polls `condition` every 10 ms until it holds or `timeout` passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWait)
{
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        // The condition gets one more look after the deadline, so a test thread held up in the
        // sleep does not fail on something that came true meanwhile. The condition is therefore
        // called at least once more than the loop needs, and must bear being repeated.
        if (Clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Counts the teardowns of a client and remembers the thread that told the
// last one.
class ConnectionWatcher : public Client::ConnectionListener {
public:
    // Called on a thread other than the test's, hence the lock. Count and thread id change
    // together under it, so whoever sees the new count also reads the id that belongs to it.
    void ClientDisconnected(Client&) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mDisconnected;
        mThread = std::this_thread::get_id();
        mChanged.notify_all();
    }
    // `count` is the total since construction, not the number still to come: a test that has
    // already seen one teardown waits for 2. The predicate is looked at before sleeping, so a
    // teardown told before the call is not missed.
    bool WaitForDisconnected(int count, std::chrono::milliseconds timeout = kWait)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, timeout, [&] { return mDisconnected >= count; });
    }
    // Meaningful only after WaitForDisconnected has returned true. Before that it is the default
    // id, which differs from that of any running thread, so a comparison with the test's own
    // thread would prove nothing.
    std::thread::id Thread()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mThread;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mDisconnected = 0;
    std::thread::id mThread;
};

// Records the value texts an object was told of, in order.
class ValueRecorder : public ObjectListener {
public:
    void ObjectValueChanged(Object* object) override
    {
        // The object is asked before the lock is taken, so the mutex covers only the vector and no
        // call into the object runs under it.
        const std::string text = object->GetValueAsText(object->GetValue());
        std::lock_guard<std::mutex> lock(mMutex);
        mTexts.push_back(text);
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTexts;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mTexts;
};

// A program run and a product client joined to it.
class JoinedInstrument {
public:
    // Starts the program and waits for it in the initializer of `run`, but does not join. A test
    // can thus look at Running() or set the poll interval first, and the watcher is in place
    // before the first connection.
    explicit JoinedInstrument(const std::string& name, bool wav = false) : run(name, wav)
    {
        client.AddConnectionListener(&watcher);
    }
    // Disconnects while the watcher is still registered, then takes the watcher off the client,
    // because the watcher is the first member to be destroyed.
    ~JoinedInstrument()
    {
        client.Disconnect();
        client.RemoveConnectionListener(&watcher);
    }

    // Port 0 stands for the instrument's own port; another value leads the client through a
    // forwarder. The result is the client's own code, to be compared with Client::kJoined.
    int Join(int port = 0)
    {
        return client.Connect("Client End To End", "1", "127.0.0.1", port != 0 ? port : run.Port(), "tessaloom");
    }

    // The proxy of `path`, once the instrument has it (the performance
    // exists once the start-up selection has loaded).
    ObjectReference WaitForObject(const std::string& path)
    {
        ObjectReference object;
        // The single `=` is meant: each poll asks for the proxy again and keeps the answer. After
        // a timeout the reference is empty, and it is the caller who has to assert it.
        WaitUntil([&] { return static_cast<bool>(object = client.GetRemoteObject(path)); });
        return object;
    }

    // The order of these members matters. They are destroyed in reverse, so the client is gone
    // before `run` kills the program and removes the sandbox.
    InstrumentRun run;
    Tessal8::TessaloomClient client;
    ConnectionWatcher watcher;
};

// A macro and not a function, because a failing ASSERT returns only from the function it stands
// in; here that is the test itself. It expands to two statements, so it must not be the unbraced
// body of an `if`, and the caller supplies the last semicolon.
#define ASSERT_JOINED(instrument)                                                                                    \
    ASSERT_TRUE((instrument).run.Running()) << (instrument).run.Transcript();                                       \
    ASSERT_EQ((instrument).Join(), Client::kJoined) << (instrument).run.Transcript()

// Skips empty references and returns the first match, or an empty reference when no object has the
// path.
ObjectReference FindByPath(const std::vector<ObjectReference>& objects, const std::string& path)
{
    for (const ObjectReference& object : objects)
        if (object && object->GetFullPath() == path)
            return object;
    return ObjectReference();
}

// The same bytes on each run, depending on their position, unlike a constant fill. The
// multiplication spreads the index and the shift picks bits 13 to 20 of the product: indices 0, 1
// and 2 give 0, 187 and 119 as unsigned bytes.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    return bytes;
}

TEST(ClientEndToEndTest, PreferencesMirroredAndAValueToldBeforeTheNextCheckpoint)
{
    JoinedInstrument instrument("preferences");
    ASSERT_JOINED(instrument);
    Client& client = instrument.client;
    EXPECT_GT(client.GetClientId(), 0);

    std::vector<ObjectReference> preferences;
    ASSERT_TRUE(client.GetDeepDigest("|System Preferences", preferences));
    // Besides checking that the digest goes deep, this keeps front() below from being called on an
    // empty vector.
    ASSERT_GT(preferences.size(), 20u);
    EXPECT_EQ(preferences.front()->GetFullPath(), "|System Preferences");
    ObjectReference transpose = FindByPath(preferences, "|System Preferences|Transpose");
    ASSERT_TRUE(transpose);
    EXPECT_EQ(client.GetRemoteObject("|System Preferences|Transpose"), transpose) << "the directory holds the mirror";
    EXPECT_EQ(transpose->GetValueAsText(transpose->GetValue()), "0");
    ObjectReference curve = FindByPath(preferences, "|System Preferences|Velocity Curve");
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->GetValueAsText(curve->GetValue()), "4 (Normal)");

    ValueRecorder recorder;
    transpose->AddListener(&recorder);
    transpose->SetValue(ParameterValue(std::int32_t{3}), Object::EDIT);
    ASSERT_TRUE(client.Checkpoint(10000));
    // The checkpoint's notification came after the value's.
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{"+3"}));
    EXPECT_EQ(transpose->GetValue().GetAsInt(), 3);
    // The recorder lives on this test's stack and is destroyed before `transpose` and the client,
    // so it must come off the object while it still exists.
    transpose->RemoveListener(&recorder);

    // A descriptor's texts, through the remote descriptor.
    auto* descriptor = static_cast<ParameterDescriptor*>(transpose->GetParameterDescriptor());
    // static_cast does not check the type, it only passes a null pointer through, so null is all
    // this line can catch. That the object really has a ParameterDescriptor is a precondition.
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->GetName(), "Global Transpose");
    EXPECT_LT(descriptor->GetMinimumInt(), 0);
    EXPECT_GT(descriptor->GetMaximumInt(), 0);
    // Texts are signed when the value is not zero, so 2 becomes "+2", while the parser also takes
    // a plain "5" without the sign.
    EXPECT_EQ(descriptor->ConvertValueToText(ParameterValue(std::int32_t{-2})), "-2");
    EXPECT_EQ(descriptor->ConvertValueToText(ParameterValue(std::int32_t{2})), "+2");
    EXPECT_EQ(descriptor->ConvertTextToValue("5").GetAsInt(), 5);

    // A performance value (hundredths of a beat per minute) and its undo
    // manager's status.
    ObjectReference tempo = instrument.WaitForObject(std::string(kPerformance) + "|Tempo");
    ASSERT_TRUE(tempo) << instrument.run.Transcript();
    auto* tempoDescriptor = static_cast<ParameterDescriptor*>(tempo->GetParameterDescriptor());
    ASSERT_NE(tempoDescriptor, nullptr);
    // The stored integer behind "120.00" is 12000, just as 10000 reads "100.00" on the next line
    // and the 13300 set below reads "133.00".
    EXPECT_EQ(tempo->GetValueAsText(tempo->GetValue()), "120.00");
    EXPECT_EQ(tempoDescriptor->ConvertValueToText(ParameterValue(std::int32_t{10000})), "100.00");
    UndoManagerBase* undo = tempo->GetUndoManager();
    ASSERT_NE(undo, nullptr);
    // Opened before the value is set, so that the edit falls into this transaction; its name is
    // what GetUndoName must give back.
    undo->BeginNewTransaction("Set Tempo");
    tempo->SetValue(ParameterValue(std::int32_t{13300}), Object::EDIT);
    // The performance's edits run on the instrument's edit thread: the
    // notification follows when that has run.
    ASSERT_TRUE(WaitUntil([&] { return tempo->GetValueAsText(tempo->GetValue()) == "133.00"; }));
    // Waited for by itself: the new value having arrived is not taken as proof that the undo
    // manager's status has arrived too.
    ASSERT_TRUE(WaitUntil([&] { return undo->CanUndo(); }));
    EXPECT_EQ(undo->GetUndoName(), "Set Tempo");
    ASSERT_TRUE(undo->Undo());
    ASSERT_TRUE(WaitUntil([&] { return tempo->GetValueAsText(tempo->GetValue()) == "120.00"; }));
    EXPECT_TRUE(WaitUntil([&] { return undo->CanRedo(); }));
}

// The note's voice count as the meter publishes it.
int VoiceCount(Object& meter)
{
    return meter.GetValue().GetAsInt();
}

// Bytes of one frame of the WAV file being written, from its header.
int BlockAlign(const fs::path& wav)
{
    const std::string bytes = Testing::ReadWholeFile(wav);
    // Counted from the tag: 4 bytes tag, 4 size, 2 format, 2 channels, 4 sample rate and 4 byte
    // rate make 20, where the two-byte block align starts, low byte first. Bytes 4 and 0 give 4,
    // as for two 16-bit channels. The result is 0 until the header has been written that far,
    // which the caller polls on.
    const std::size_t fmt = bytes.find("fmt ");
    if (fmt == std::string::npos || fmt + 22 > bytes.size())
        return 0;
    return static_cast<unsigned char>(bytes[fmt + 20]) | (static_cast<unsigned char>(bytes[fmt + 21]) << 8);
}

// Uses the overload that does not throw, and turns a failure into 0. On an error file_size itself
// gives the largest uintmax_t, which would satisfy a wait for the file to grow at once.
std::uintmax_t FileSize(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The peak level in dB of a stretch of the WAV file, as sox reports it.
double PeakDb(const fs::path& wav, double start, double length)
{
    char from[32];
    char span[32];
    std::snprintf(from, sizeof from, "%.6f", start);
    std::snprintf(span, sizeof span, "%.6f", length);
    // sox writes to its null output "-n"; trim keeps `length` seconds from `start`, and stats
    // prints one row for each measure.
    std::istringstream lines(TestSupport::RunTool({"sox", wav.string(), "-n", "trim", from, span, "stats"}).output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Pk lev dB", 0) != 0)
            continue;
        // The label "Pk lev dB" is 9 characters long, so the text after it holds the values. With
        // several channels the first one is the overall peak.
        std::istringstream values(line.substr(9));
        std::string value;
        values >> value;
        // sox prints "-inf" for pure digital silence. It becomes -1000, a number far below the
        // thresholds the test compares with.
        return value == "-inf" ? -1000.0 : std::strtod(value.c_str(), nullptr);
    }
    // Without a peak row the result is NaN. Comparisons with NaN are false, so the caller's
    // "greater than" and its "at most" both fail, and a broken sox run cannot pass for silence.
    return std::nan("");
}

TEST(ClientEndToEndTest, ANoteBetweenNoteOnAndNoteOffIsRecordedAndSilenceAfter)
{
    // `command` is built into the shell, hence the detour through sh. The look comes before the
    // instrument is made, so a skipped test does not start the program.
    if (TestSupport::RunTool({"sh", "-c", "command -v sox"}).status != 0)
        GTEST_SKIP() << "sox is not installed";
    JoinedInstrument instrument("note", true);
    ASSERT_JOINED(instrument);
    Client& client = instrument.client;
    ASSERT_TRUE(instrument.WaitForObject(kPerformance)) << instrument.run.Transcript();
    ObjectReference meter = client.GetRemoteObject("|Meters|Voice Count");
    ASSERT_TRUE(meter);
    const fs::path wav = instrument.run.WavFile();
    // A block align of 0 would make `second` 0 as well: the waits for growth would end at once and
    // the positions below would be divided by zero.
    ASSERT_TRUE(WaitUntil([&] { return BlockAlign(wav) > 0; }));
    const std::uintmax_t frameBytes = static_cast<std::uintmax_t>(BlockAlign(wav));
    // Time is measured by the growth of the recording at 48000 frames a second, so the stretches
    // examined later are right even when the program writes slower than real time. With 4-byte
    // frames a second is 192000 bytes.
    const std::uintmax_t second = 48000 * frameBytes;

    // The key goes down once the sounding performance is the one the
    // selector loaded; the meter tells when the voice sounds.
    RemoteEventManager* events = client.GetEventManager();
    ASSERT_NE(events, nullptr);
    events->NoteOn(0, 69, 100);
    ASSERT_TRUE(WaitUntil([&] { return VoiceCount(*meter) > 0; })) << instrument.run.Transcript();
    // Held for a second of recording.
    const std::uintmax_t held = FileSize(wav);
    ASSERT_TRUE(WaitUntil([&] { return FileSize(wav) >= held + second; }));
    events->NoteOff(0, 69, 64);
    ASSERT_TRUE(WaitUntil([&] { return VoiceCount(*meter) == 0; })) << instrument.run.Transcript();
    // Read only after the meter shows no voice, so the note's release lies before this mark.
    const std::uintmax_t released = FileSize(wav);
    ASSERT_TRUE(WaitUntil([&] { return FileSize(wav) >= released + second / 2; }));

    // Quit writes the file's sizes and ends the program.
    client.QuitServer();
    ASSERT_TRUE(instrument.watcher.WaitForDisconnected(1));
    // The file is examined only after the program has ended, when nothing writes to it any more.
    const auto status = instrument.run.WaitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << instrument.run.Transcript();

    // Turns byte counts into positions in seconds: with 192000 bytes a second, 480000 bytes are
    // 2.5 s.
    const double heldAt = static_cast<double>(held) / static_cast<double>(second);
    const double releasedAt = static_cast<double>(released) / static_cast<double>(second);
    // The note is there while the key is down, and silence follows once the
    // voice has gone.
    EXPECT_GT(PeakDb(wav, heldAt, 0.9), -40.0);
    // Starts 0.05 s after the mark and ends at 0.45 s, inside the half second waited for above.
    // The 0.9 s stretch likewise stays inside the second the key was held.
    EXPECT_LE(PeakDb(wav, releasedAt + 0.05, 0.4), -80.0);
}

TEST(ClientEndToEndTest, AFileOfSeveralChunksTravelsBothWaysAndTheUpdateIsRefusedByTheInstrument)
{
    JoinedInstrument instrument("files");
    ASSERT_JOINED(instrument);
    RemoteFileSystem* files = instrument.client.GetFileSystem();
    ASSERT_NE(files, nullptr);
    const Poco::Path root = files->GetRootPath();
    ASSERT_FALSE(root.toString().empty());
    const std::string folderText = root.toString(Poco::Path::PATH_UNIX) + "/Internal/Client Test";
    const Poco::Path folder(folderText, Poco::Path::PATH_UNIX);
    const Poco::Path remote(folderText + "/Take.bin", Poco::Path::PATH_UNIX);

    // Three full chunks and a short one, so a transfer has to get both the chunk borders and the
    // partial end right.
    const std::string bytes = Pattern(3 * RemoteFileSystem::kChunkSize + 1234);
    const fs::path local = instrument.run.Sandbox() / "upload.bin";
    // The stream is a temporary, destroyed at the end of the statement. The file is thus flushed
    // and closed before the upload reads it.
    std::ofstream(local, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(files->UploadFile(local.string(), remote, nullptr)) << instrument.run.Transcript();

    std::vector<FileSystemBase::FileNode> nodes;
    ASSERT_TRUE(files->GetFileList(folder, nodes, false));
    // An ASSERT, because nodes[0] is read right after it.
    ASSERT_EQ(nodes.size(), 1u);
    // The instrument names each entry by its whole path.
    EXPECT_EQ(Poco::Path(nodes[0].name, Poco::Path::PATH_UNIX).getFileName(), "Take.bin") << nodes[0].name;
    EXPECT_FALSE(nodes[0].isFolder);
    EXPECT_EQ(nodes[0].sizeBytes, static_cast<std::int64_t>(bytes.size()));
    std::uint64_t size = 0;
    ASSERT_TRUE(files->GetFileSize(remote, size));
    EXPECT_EQ(size, bytes.size());

    // Downloaded over a longer local file, which is emptied first.
    const fs::path back = instrument.run.Sandbox() / "download.bin";
    // If the download only wrote over the beginning, 999 bytes of 'x' would be left at the end and
    // the comparison would fail.
    std::ofstream(back, std::ios::binary) << std::string(bytes.size() + 999, 'x');
    ASSERT_TRUE(files->DownloadFile(back.string(), remote, nullptr));
    // Compared inside EXPECT_TRUE so that a failure does not print two binary strings of several
    // chunks.
    EXPECT_TRUE(Testing::ReadWholeFile(back) == bytes) << "byte for byte";

    ASSERT_TRUE(files->DeleteFile(remote, false));
    // Emptied here so that the entry from the first listing cannot remain, whether or not
    // GetFileList clears the vector itself.
    nodes.clear();
    ASSERT_TRUE(files->GetFileList(folder, nodes, false));
    EXPECT_TRUE(nodes.empty());

    // The update folder holds no "install.info": the instrument itself says
    // why it refuses (the join's connection was admitted).
    std::string text;
    EXPECT_FALSE(files->StartSystemUpdate(text));
    // A plain false could also mean a call that never got an answer; the file name in the text
    // shows which refusal it was.
    EXPECT_NE(text.find("install.info"), std::string::npos) << text;
    EXPECT_NE(instrument.run.Err().find("ERROR: TriggerSoftwareUpdate: "), std::string::npos);
    EXPECT_EQ(instrument.run.Err().find("has not joined"), std::string::npos) << instrument.run.Err();
}

// Waits for the sounds added after an import.
class AddedSounds : public Desktop::SoundLibraryBase::Listener {
public:
    // Adds up the ids of successive calls, so sounds told in several batches count the same as in
    // one.
    void SoundsAdded(Desktop::SoundLibraryBase*, const SparseSet<long>& ids) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCount += ids.GetCount();
        mChanged.notify_all();
    }
    bool WaitFor(std::int64_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kWait, [&] { return mCount >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::int64_t mCount = 0;
};

TEST(ClientEndToEndTest, TheSoundLibraryItsViewAndAnImport)
{
    JoinedInstrument instrument("library");
    ASSERT_JOINED(instrument);
    RemoteSoundLibrary* library = instrument.client.GetSoundLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(library->GetCollectionTable().empty()) << "the collections of the test bank";

    // CreateView hands over a raw pointer that this test owns. Declared after `instrument`, the
    // view is destroyed before the client it came from.
    std::unique_ptr<Desktop::SoundDatabaseViewBase> view(library->CreateView());
    ASSERT_TRUE(view);
    const int count = view->CountResults();
    ASSERT_GT(count, 0) << instrument.run.Transcript();
    Desktop::SoundLibraryBase::RecordList records;
    view->ReadRecords(&records, 10, 0);
    // Ten records were asked for from index 0, so a smaller result set gives them all: 7 results
    // give 7 records.
    ASSERT_EQ(records.size(), std::min(count, 10));
    const std::int64_t rowId = records.Get(0).id();
    // A row id names the record, while the index is its place in this view's results; the record
    // read first must be at 0.
    EXPECT_EQ(view->GetIndexOfRowID(rowId), 0);

    // The first record, exported and imported again as a new sound.
    std::string buffer;
    ASSERT_TRUE(library->ExportToBuffer(rowId, buffer)) << instrument.run.Transcript();
    ASSERT_FALSE(buffer.empty());
    AddedSounds added;
    // Registered before the import, so that a notification sent while the call still runs is
    // counted.
    library->AddListener(&added);
    Desktop::SoundLibraryBase::ImportOptions options;
    // The library already holds this very sound, so the import asks for a separate one. The view
    // must then count exactly one more.
    options.makeUnique = true;
    Desktop::SoundLibraryBase::ImportResult result;
    ASSERT_TRUE(library->ImportFromBuffer(buffer, options, result)) << instrument.run.Transcript();
    EXPECT_TRUE(added.WaitFor(1));
    library->RemoveListener(&added);
    EXPECT_TRUE(WaitUntil([&] { return view->CountResults() == count + 1; }));
}

TEST(ClientEndToEndTest, APastedProgramIsOneUndoStepThatTheRemoteUndoManagerUndoes)
{
    JoinedInstrument instrument("clipboard");
    ASSERT_JOINED(instrument);
    Client& client = instrument.client;
    const std::string tracks = std::string(kPerformance) + "|Tracks";
    ObjectReference type = instrument.WaitForObject(tracks + "|1|Type");
    ASSERT_TRUE(type) << instrument.run.Transcript();

    // The second track becomes an instrument track (off first: the start-up
    // performance's tracks are instrument tracks already).
    auto* typeDescriptor = static_cast<ParameterDescriptor*>(type->GetParameterDescriptor());
    ASSERT_NE(typeDescriptor, nullptr);
    for (const char* kind : {"Off", "Instrument"}) {
        type->SetValue(typeDescriptor->ConvertTextToValue(kind), Object::DIRECT);
        // The left side is a std::string, so this compares text and not pointers. Waiting in each
        // round matters: without having seen "Off", the check for "Instrument" could be met by the
        // state from before the change.
        ASSERT_TRUE(WaitUntil([&] { return type->GetValueAsText(type->GetValue()) == kind; })) << kind;
    }
    const std::string first = tracks + "|0|Object|Program|Program";
    const std::string second = tracks + "|1|Object|Program|Program";
    ObjectReference source = instrument.WaitForObject(first);
    ObjectReference target = instrument.WaitForObject(second);
    ASSERT_TRUE(source && target) << instrument.run.Transcript();
    ObjectReference sourceName = client.GetRemoteObject(first + "|Name");
    ObjectReference targetName = client.GetRemoteObject(second + "|Name");
    ASSERT_TRUE(sourceName && targetName);
    sourceName->SetValue(ParameterValue("Pasted Lead"), Object::DIRECT);
    ASSERT_TRUE(WaitUntil([&] { return std::string(sourceName->GetValue().GetString()) == "Pasted Lead"; }));
    const std::string before = targetName->GetValue().GetString();
    // If the target already had this name, the paste could not be told from no paste at all.
    ASSERT_NE(before, "Pasted Lead");

    UndoManagerBase* undo = target->GetUndoManager();
    ASSERT_NE(undo, nullptr);
    // Drops the steps the set-up may have left. Only then does a later CanUndo speak of the paste
    // alone, and can one Undo be expected to leave nothing.
    undo->ClearUndoHistory();
    ASSERT_TRUE(WaitUntil([&] { return !undo->CanUndo(); }));

    Clipboard clipboard(&client);
    ASSERT_TRUE(clipboard.Copy(source.Get(), "Programs"));
    ASSERT_TRUE(clipboard.Paste({target.Get()}, true, nullptr, 0));
    ASSERT_TRUE(client.Checkpoint(10000));
    ObjectReference pastedName = instrument.WaitForObject(second + "|Name");
    // The name's proxy is fetched anew on each poll, so the test does not depend on a proxy from
    // before the paste still standing for the pasted program's name.
    ASSERT_TRUE(WaitUntil([&] {
        pastedName = client.GetRemoteObject(second + "|Name");
        return pastedName && std::string(pastedName->GetValue().GetString()) == "Pasted Lead";
    })) << instrument.run.Transcript();
    ASSERT_TRUE(WaitUntil([&] { return undo->CanUndo(); }));
    // Looks for a part of the name only; the rest of the wording is left open.
    EXPECT_NE(undo->GetUndoName().find("Paste"), std::string::npos) << undo->GetUndoName();

    // One step back gives the program before the paste.
    ASSERT_TRUE(undo->Undo());
    ASSERT_TRUE(client.Checkpoint(10000));
    EXPECT_TRUE(WaitUntil([&] {
        ObjectReference name = client.GetRemoteObject(second + "|Name");
        return name && name->GetValue().GetString() == before;
    })) << instrument.run.Transcript();
    EXPECT_FALSE(undo->CanUndo()) << "the paste was one step";
}

TEST(ClientEndToEndTest, DisconnectSendsRemove)
{
    JoinedInstrument instrument("disconnect");
    ASSERT_JOINED(instrument);
    ASSERT_TRUE(instrument.run.WaitForOutput("Server::numConnectedClients = 1"));
    // The search for the zero count starts at this offset, so a zero printed before the join
    // cannot satisfy it.
    const std::size_t joined = instrument.run.Out().find("Server::numConnectedClients = 1");
    instrument.client.Disconnect();
    EXPECT_FALSE(instrument.client.IsConnected());
    EXPECT_TRUE(instrument.run.WaitForOutput("Server::numConnectedClients = 0", kWait, joined))
        << instrument.run.Transcript();
    EXPECT_TRUE(instrument.watcher.WaitForDisconnected(1));
}

TEST(ClientEndToEndTest, AStoppedProgramIsLostAndJoinedAgainOnceItGoesOn)
{
    JoinedInstrument instrument("stopped");
    instrument.client.SetPollInterval(200);
    ASSERT_JOINED(instrument);
    const auto stopped = Clock::now();
    // A stopped process keeps its sockets open, so no closed connection tells the client anything;
    // it has to notice the silence by itself. The signal reaches the program because the start
    // script execs it under the same process id.
    instrument.run.Signal(SIGSTOP);
    ASSERT_TRUE(instrument.watcher.WaitForDisconnected(1));
    // Three empty polls of 200 ms, with room for a loaded machine.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopped).count(), 5.0);
    EXPECT_NE(instrument.watcher.Thread(), std::this_thread::get_id()) << "told on the client thread";
    EXPECT_FALSE(instrument.client.IsConnected());
    instrument.run.Signal(SIGCONT);
    ASSERT_EQ(instrument.Join(), Client::kJoined) << instrument.run.Transcript();
    // Joining is not all that is checked: a checkpoint has to make the whole round trip again on
    // the same client object.
    EXPECT_TRUE(instrument.client.Checkpoint(10000));
}

TEST(ClientEndToEndTest, ConnectionsCutUnderTheClientEndTheJoinAndTheNextJoinIsAdmitted)
{
    JoinedInstrument instrument("cut");
    ASSERT_TRUE(instrument.run.Running()) << instrument.run.Transcript();
    // Only the client's traffic takes this detour. The program itself keeps running when the
    // connections are cut, so the test can join it again through the same forwarder.
    Testing::ConnectionForwarder forwarder(instrument.run.Port());
    ASSERT_NE(forwarder.Port(), 0);
    ASSERT_EQ(instrument.Join(forwarder.Port()), Client::kJoined) << instrument.run.Transcript();
    forwarder.Cut();
    ASSERT_TRUE(instrument.watcher.WaitForDisconnected(1));
    EXPECT_FALSE(instrument.client.IsConnected());

    // ZeroMQ would have made the connection again by itself; the client
    // joins again instead, and the machine-changing calls are admitted.
    ASSERT_EQ(instrument.Join(forwarder.Port()), Client::kJoined) << instrument.run.Transcript();
    std::string text;
    EXPECT_FALSE(instrument.client.GetFileSystem()->StartSystemUpdate(text));
    EXPECT_NE(text.find("install.info"), std::string::npos) << text;
    EXPECT_EQ(instrument.run.Err().find("has not joined"), std::string::npos) << instrument.run.Err();
    instrument.client.QuitServer();
    // The second teardown in all; the cut above was the first.
    ASSERT_TRUE(instrument.watcher.WaitForDisconnected(2));
    const auto status = instrument.run.WaitForExit(std::chrono::seconds(10));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << instrument.run.Transcript();
}

TEST(ClientEndToEndTest, QuitEndsWithClientDisconnectedOnTheClientThread)
{
    JoinedInstrument instrument("quit");
    ASSERT_JOINED(instrument);
    instrument.client.QuitServer();
    ASSERT_TRUE(instrument.watcher.WaitForDisconnected(1)) << instrument.run.Transcript();
    EXPECT_NE(instrument.watcher.Thread(), std::this_thread::get_id());
    EXPECT_FALSE(instrument.client.IsConnected());
    const auto status = instrument.run.WaitForExit(std::chrono::seconds(10));
    // Checked on its own first, because the next line dereferences the optional.
    ASSERT_TRUE(status.has_value()) << instrument.run.Transcript();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << instrument.run.Transcript();
    // Read after the exit, when the output file is complete, so no wait is needed.
    EXPECT_NE(instrument.run.Out().find("Shutting down ...\n"), std::string::npos);
}

} // namespace
} // namespace Quorvane
