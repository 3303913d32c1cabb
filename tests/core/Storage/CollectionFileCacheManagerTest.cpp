/*
 * Checks a cache that parses collection files into a header and a list of item offsets, and hands
 * out shared entries. BuildFile makes the bytes in memory and notes the offsets while writing, so
 * the expected values come from the writer and not from the parser under test. The tests lead from
 * the first parse through malformed files and eviction by total item count to several threads
 * reading at once. The last one uses the process-wide instance, through which a stored object
 * reads single items by path, payload index and item index.
 */
#include "Storage/CollectionFileCacheManager.h"

#include "Storage/CodedStream.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "Storage/TypedStorableObjectBase.h"
#include "core/Storage/ObjectTestSupport.h"
#include "core/System/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace Quorvane {
namespace {

using ZarnProtocolMessage::FileInfo;
using ZarnProtocolMessage::ObjectInfo;
using ZarnProtocolMessage::PayloadInfo;
using Testing::ReadText;
using Testing::WriteText;

using Payload = std::tuple<std::string, int, std::vector<std::string>>;

// A collection file of the given payloads (type, version, frames) and the
// offsets at which its items' frames begin.
std::string BuildFile(const std::vector<Payload>& payloads, std::vector<std::vector<std::int64_t>>* offsets = nullptr)
{
    // The header stands before the frames and announces how many each payload has, so it is filled
    // in completely before anything is written.
    FileInfo header = NewFileInfo();
    for (const auto& [type, version, frames] : payloads)
        AddPayload(header, type, version, static_cast<int>(frames.size()));
    std::string bytes;
    CodedStreamOutput out(bytes);
    EXPECT_TRUE(WriteFileInfo(header, out));
    for (const auto& payload : payloads) {
        // A payload without frames gets its empty list too, which keeps the offset lists in step
        // with the payload indexes.
        if (offsets != nullptr)
            offsets->emplace_back();
        for (const auto& frame : std::get<2>(payload)) {
            // The size before the write is where the frame's length prefix will begin. This relies
            // on the stream appending to the string straight away.
            if (offsets != nullptr)
                offsets->back().push_back(static_cast<std::int64_t>(bytes.size()));
            out.WriteFrame(frame);
        }
    }
    return bytes;
}

// `count` items whose bodies name the file and the item.
std::vector<std::string> Items(const std::string& tag, int count)
{
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i)
        items.push_back(tag + ":" + std::to_string(i));
    return items;
}

// A frame is a four-byte length followed by that many bytes, so the body starts at offset + 4.
// Copying the length with memcpy works at unaligned offsets too and takes the machine's byte
// order. At least four bytes must follow the offset.
std::string FrameAt(const std::string& file, std::int64_t offset)
{
    std::uint32_t length = 0;
    std::memcpy(&length, file.data() + offset, 4);
    return file.substr(static_cast<size_t>(offset) + 4, length);
}

class CollectionFileCacheManagerTest : public Testing::ObjectTest {
protected:
    // Returns the full path, which is what the manager is asked with. Writing a name again
    // replaces the contents under the same path, and several tests depend on that.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = mFolder / name;
        WriteText(path, bytes);
        return path;
    }

    // Made with new, as every DeletedAtShutdown; deleted by the test.
    std::unique_ptr<CollectionFileCacheManager> Manager(std::int32_t bound)
    {
        return std::unique_ptr<CollectionFileCacheManager>(new CollectionFileCacheManager(bound));
    }

    Testing::TemporaryFolder mFolder;
};

TEST_F(CollectionFileCacheManagerTest, AnEntryHoldsTheHeaderAndEveryItemOffsetAndIsParsedOnce)
{
    std::vector<std::vector<std::int64_t>> offsets;
    // The item counts 3, 3, 0 and 1 add up to the 7 expected below. The last item is 70000 bytes
    // long, more than a 16-bit length could express.
    const std::string bytes = BuildFile({{"Sample", 0, Items("s", 3)}, {"ObjectInfo", 0, Items("i", 3)},
                                            {"Empty", 1, {}}, {"Program", 2, {std::string(70000, 'p')}}},
        &offsets);
    const std::string path = Write("collection", bytes);
    auto manager = Manager(CollectionFileCacheManager::kMaxTotalItems);

    const auto entry = manager->GetEntry(path);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->header.payload_info_size(), 4);
    EXPECT_EQ(entry->header.payload_info(3).type(), "Program");
    EXPECT_EQ(entry->itemOffsets, offsets);
    EXPECT_EQ(entry->itemCount, 7);
    EXPECT_EQ(entry->fileSize, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(FrameAt(bytes, entry->itemOffsets[1][2]), "i:2");
    EXPECT_EQ(manager->GetTotalItemCount(), 7);

    // The file changes on disk: the cached entry is answered as it is.
    Write("collection", BuildFile({{"Sample", 0, Items("s", 1)}}));
    // Equal pointers show that the file was not parsed again, although it now holds one item
    // instead of seven.
    EXPECT_EQ(manager->GetEntry(path), entry);
    EXPECT_EQ(manager->GetEntryCount(), 1u);
}

TEST_F(CollectionFileCacheManagerTest, MalformedFilesGiveNullAndAreTriedAgain)
{
    const std::string good = BuildFile({{"Sample", 0, Items("s", 2)}, {"ObjectInfo", 0, Items("i", 2)}});
    // Announces three items, of which only two are written below.
    FileInfo announcingMore = NewFileInfo();
    AddPayload(announcingMore, "Sample", 0, 3);
    std::string shortFile;
    CodedStreamOutput out(shortFile);
    WriteFileInfo(announcingMore, out);
    out.WriteFrame("s:0");
    out.WriteFrame("s:1");
    FileInfo negative = NewFileInfo();
    AddPayload(negative, "Sample", 0, -1);
    std::string negativeFile;
    CodedStreamOutput negativeOut(negativeFile);
    WriteFileInfo(negative, negativeOut);
    FileInfo oldVersion = NewFileInfo();
    oldVersion.set_zarn_file_version(0);
    std::string oldFile;
    CodedStreamOutput oldOut(oldFile);
    WriteFileInfo(oldVersion, oldOut);

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last frame of good is a four-byte length and the three bytes of "i:1". Dropping 1 byte
    // cuts its body, and dropping 6 leaves a single byte of its length. The wrong magic replaces
    // the first four bytes and keeps the rest.
    const Case cases[] = {
        {"header announces more items than the file holds", shortFile},
        {"last item cut short", good.substr(0, good.size() - 1)},
        {"length prefix cut short", good.substr(0, good.size() - 6)},
        {"negative item count", negativeFile},
        {"format version 0", oldFile},
        {"wrong magic", std::string("Zorn").append(good, 4)},
        {"header length past the end", good.substr(0, 10)},
        {"empty file", ""},
    };
    auto manager = Manager(CollectionFileCacheManager::kMaxTotalItems);
    for (const Case& c : cases) {
        // The cases share one path, so anything kept from one would show in the next, and also
        // when the good file is written there at the end.
        const std::string path = Write("bad", c.bytes);
        EXPECT_EQ(manager->GetEntry(path), nullptr) << c.name;
        EXPECT_FALSE(manager->Contains(path)) << c.name;
    }
    EXPECT_EQ(manager->GetEntry(mFolder / "missing"), nullptr);
    EXPECT_EQ(manager->GetEntryCount(), 0u);

    // Nothing remembers the failure.
    const std::string path = Write("bad", good);
    const auto entry = manager->GetEntry(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->itemCount, 4);
}

TEST_F(CollectionFileCacheManagerTest, TheOldestEntriesGoWhenTheBoundWouldBePassed)
{
    // The real bound: three files of 40000 empty items each.
    auto manager = Manager(CollectionFileCacheManager::kMaxTotalItems);
    std::vector<std::string> paths;
    for (const char* name : {"a", "b", "c"})
        paths.push_back(Write(name, BuildFile({{"Sample", 0, std::vector<std::string>(40000)}})));

    // Holding this entry through the evictions also keeps its address from being reused, so the
    // pointer comparison further down really tells two entries apart.
    const auto first = manager->GetEntry(paths[0]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(manager->GetEntry(paths[1]), nullptr);
    EXPECT_EQ(manager->GetTotalItemCount(), 80000);
    // Another 40000 on top of 80000 would pass the bound, so the entry of file a goes and the
    // total comes back to 80000.
    ASSERT_NE(manager->GetEntry(paths[2]), nullptr);
    EXPECT_FALSE(manager->Contains(paths[0]));
    EXPECT_EQ(manager->GetTotalItemCount(), 80000);
    // The evicted entry stays valid for its holder; asking again reads the
    // file anew and evicts the oldest one now held.
    EXPECT_EQ(first->itemCount, 40000);
    const auto again = manager->GetEntry(paths[0]);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    // With b and c held, b is the older one and makes room for the new entry of a.
    EXPECT_FALSE(manager->Contains(paths[1]));
    EXPECT_TRUE(manager->Contains(paths[2]));

    // An entry larger than the bound on its own empties the cache and is
    // still added.
    const std::string huge = Write("huge", BuildFile({{"Sample", 0, std::vector<std::string>(100001)}}));
    ASSERT_NE(manager->GetEntry(huge), nullptr);
    EXPECT_EQ(manager->GetEntryCount(), 1u);
    // So the total can stand above the bound, when a single entry is larger than the bound by
    // itself.
    EXPECT_EQ(manager->GetTotalItemCount(), 100001);
}

TEST_F(CollectionFileCacheManagerTest, ReadersKeepTheirEntriesWhileOthersEvictThem)
{
    // Eight files of five items against a bound of ten: nearly every request
    // evicts an entry another thread may be reading.
    std::vector<std::string> paths;
    // The file bytes are kept in memory, so a reader can check an entry's offsets against them
    // without touching the disk.
    std::vector<std::string> contents;
    std::vector<std::vector<std::string>> items;
    for (int f = 0; f < 8; ++f) {
        items.push_back(Items("f" + std::to_string(f), 5));
        contents.push_back(BuildFile({{"Sample", 0, items.back()}}));
        paths.push_back(Write("file" + std::to_string(f), contents.back()));
    }
    auto manager = Manager(10);
    // Counts failures from the four threads and is asserted once, after they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // Capturing by reference is sound because the threads are joined before these locals go.
        // The thread number is copied, since the loop goes on changing it.
        readers.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                // A step of 3 shares no factor with 8, so a thread goes through all eight files
                // before it repeats: thread 0 asks for 0, 3, 6, 1, 4, 7, 2, 5. The thread number
                // shifts the starting point.
                const int f = (round * 3 + t) % 8;
                const auto entry = manager->GetEntry(paths[static_cast<size_t>(f)]);
                if (!entry || entry->itemCount != 5) {
                    ++wrong;
                    continue;
                }
                // Let the other threads evict it meanwhile, then use it.
                std::this_thread::yield();
                for (int k = 0; k < 5; ++k) {
                    const auto file = static_cast<size_t>(f);
                    const auto item = static_cast<size_t>(k);
                    if (FrameAt(contents[file], entry->itemOffsets[0][item]) != items[file][item])
                        ++wrong;
                }
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // At five items a file, two entries fill the bound of ten.
    EXPECT_LE(manager->GetTotalItemCount(), 10);
}

// Stores its text in a PayloadInfo ("PayloadInfo", version 3).
class TextObject : public TypedStorableObjectBase<PayloadInfo, ServerObject> {
public:
    using TypedStorableObjectBase::TypedStorableObjectBase;
    int GetStorageVersion() override { return 3; }
    // The message serves merely as a ready-made one with a string field, and its type carries the
    // text.
    void Store(PayloadInfo& message) const override { message.set_type(mText); }
    void Recall(const PayloadInfo& message) override { mText = message.type(); }
    std::string mText;
};

// The serialized bytes become the body of one frame in the collection file.
std::string Message(const google::protobuf::MessageLite& message)
{
    return message.SerializeAsString();
}

TEST_F(CollectionFileCacheManagerTest, StoredObjectsReadThemselvesThroughTheProcessWideCache)
{
    std::vector<std::string> objects;
    std::vector<std::string> infos;
    for (int k = 0; k < 4; ++k) {
        PayloadInfo object;
        object.set_type("object " + std::to_string(k));
        objects.push_back(Message(object));
        ObjectInfo info;
        info.set_name("info " + std::to_string(k));
        infos.push_back(Message(info));
    }
    // Type and version are those TextObject stores under. Object k in payload 0 and info k in
    // payload 1 belong together through their shared item index.
    const std::string bytes = BuildFile({{"PayloadInfo", 3, objects}, {"ObjectInfo", 0, infos}});
    const std::string path = Write("factory", bytes);

    TextObject object("Object");
    ObjectInfo info;
    ASSERT_TRUE(object.ReadFromCollectionFile(path, 0, 2, &info));
    EXPECT_EQ(object.mText, "object 2");
    EXPECT_EQ(info.name(), "info 2");
    EXPECT_TRUE(CollectionFileCacheManager::GetInstance().Contains(path));

    // The file is cut short behind the cache's back: items now past its end
    // are refused, the others still read.
    Write("factory", bytes.substr(0, static_cast<size_t>(
        CollectionFileCacheManager::GetInstance().GetEntry(path)->itemOffsets[1][0])));
    // The cut falls where the first info begins, so the four objects remain and no info does.
    // Reading object 3 together with its info must fail as a whole and leave both the text and the
    // info as they were.
    object.mText = "kept";
    EXPECT_FALSE(object.ReadFromCollectionFile(path, 0, 3, &info));
    EXPECT_EQ(object.mText, "kept");
    EXPECT_EQ(info.name(), "info 2");
    // Without a request for the info, the object's own bytes are enough, and they are still in the
    // file.
    ASSERT_TRUE(object.ReadFromCollectionFile(path, 0, 3, nullptr));
    EXPECT_EQ(object.mText, "object 3");
}

} // namespace
} // namespace Quorvane
