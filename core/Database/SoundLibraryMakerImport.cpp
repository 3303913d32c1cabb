/*
 * Feeds records about sounds into the library's database from two sources: collection files, which
 * carry ready-made records, and sample banks, whose multisamples are turned into records here. In
 * both cases the rows of the same collection are cleared first, then the records go one at a time
 * to ImportRecord. The file imports work within the ImportContext they are handed, while
 * registering an already open bank sets up a context and transaction of its own. An imported bank
 * reaches the SampleBankManager only through an after-commit callback, so context.changes must be
 * set before a bank file is imported.
 */
#include "Database/SoundLibrary.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "Bank/PCM/MultiSampleFlat.h"
#include "Bank/PCM/SampleBankFlat.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Database/ChangeSet.h"
#include "Database/ImportContext.h"
#include "Database/SoundDatabase.h"
#include "Database/UuidText.h"
#include "Storage/CollectionFileCacheManager.h"
#include "Storage/StoredFile.h"

#include "Poco/Exception.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Compared with a bank's GetOwner(); only the multisamples of banks with this value are given a
// reference UUID.
constexpr std::uint8_t kUserBankKind = 2;
// The author of a multisample record whose multisample names none.
constexpr const char* kDefaultMultiSampleAuthor = "Zarn";

// The collection (bank index identifier) of a bank: its identity with the
// item kind 1.
Uuid GetCollectionUuid(const SampleBankBase& bank)
{
    const ZarnUuid::Bytes& bankBytes = bank.GetBankUuid().GetBytes();
    Uuid::Bytes bytes{};
    std::copy(bankBytes.begin(), bankBytes.end(), bytes.begin());
    // Byte 9 tells kinds of item apart: 1 here, 2 in the multisample references built further
    // down.
    bytes[9] = 1;
    // Multisample references keep the item's index in these four bytes. All ones cannot clash with
    // one, since indexes count up from zero in a signed int.
    for (int i = 12; i < 16; ++i)
        bytes[i] = 0xFF;
    return Uuid(bytes);
}

// Item `index` of a payload: its four-byte little-endian length at `offset`,
// then the message.
bool ParseItem(const std::string& file, std::int64_t offset, google::protobuf::Message& message)
{
    // The negative case is ruled out before the cast, and the sum is done in 64 bits so that it
    // cannot wrap.
    if (offset < 0 || static_cast<std::uint64_t>(offset) + 4 > file.size())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(file.data() + offset);
    // The bytes 2C 01 00 00 give 0x2C + 0x01 * 256 = 300. The top byte is widened to unsigned
    // first, because shifting a value of 128 or more by 24 would not fit an int.
    const std::uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    if (static_cast<std::uint64_t>(offset) + 4 + length > file.size())
        return false;
    return message.ParseFromArray(file.data() + offset + 4, static_cast<int>(length));
}

} // namespace

bool SoundLibrary::ImportCollectionFile(const std::filesystem::path& file, const Uuid& uuid, ImportContext& context)
{
    // The file is read anew (not from the cache, whose entries never refresh):
    // it is the one being imported.
    const std::shared_ptr<const CollectionFileEntry> entry = CollectionFileCacheManager::ReadEntry(file.string());
    std::string bytes;
    // Both reads are needed: the entry supplies the header and item offsets, the raw bytes are
    // what those offsets point into.
    if (entry == nullptr || !StoredFile::ReadFileBytes(file, bytes)) {
        std::cerr << "ERROR: the collection file " << file.string() << " could not be read" << std::endl;
        return false;
    }
    // Every pair is checked and read before anything is deleted: a file
    // whose pairs do not match is refused as a whole.
    struct Item {
        std::string type;
        Record record;
    };
    std::vector<Item> items;
    const int payloads = entry->header.payload_info_size();
    // Payloads alternate, objects at even positions and their records at the following odd ones.
    // With five payloads k takes 0 and 1, and the unpaired fifth is ignored.
    for (int k = 0; 2 * k + 1 < payloads; ++k) {
        const auto& objects = entry->header.payload_info(2 * k);
        const auto& records = entry->header.payload_info(2 * k + 1);
        if (objects.num_items() != records.num_items()) {
            std::cerr << "ERROR: the collection file " << file.string() << " holds " << objects.num_items() << " "
                      << objects.type() << " objects but " << records.num_items() << " records; not imported"
                      << std::endl;
            return false;
        }
        // Only the records are parsed; the objects' payload contributes just its type and item
        // count.
        const std::vector<std::int64_t>& offsets = entry->itemOffsets[static_cast<std::size_t>(2 * k + 1)];
        for (const std::int64_t offset : offsets) {
            Item item{objects.type(), {}};
            if (!ParseItem(bytes, offset, item.record)) {
                std::cerr << "ERROR: a record of the collection file " << file.string() << " does not read"
                          << std::endl;
                return false;
            }
            items.push_back(std::move(item));
        }
    }
    SparseSet<long> old;
    // Only the first 12 bytes are matched, leaving out the four that differ between items of one
    // collection. Twelve bytes also fill whole base64 groups (16 characters), so the prefix text
    // does not depend on the bytes after it.
    mDatabase->SelectRowIdsWhereLike(old, Db::COLUMN_UUID, UuidPrefixToBase64Text(uuid, 12));
    if (!old.IsEmpty())
        mDatabase->DeleteRows(old);
    for (Item& item : items)
        ImportRecord(item.type, file.string(), item.record, context, nullptr);
    return true;
}

bool SoundLibrary::ImportSampleBankFile(const std::filesystem::path& file, ImportContext& context)
{
    SampleBankManager* manager = SampleBankManager::GetInstance();
    std::unique_ptr<SampleBankFlat> bank;
    try {
        bank = manager->LoadVerifiedBank(file.string());
    } catch (const std::exception& e) {
        std::cerr << "ERROR: the sample bank " << file.string() << " could not be opened: " << e.what() << std::endl;
        return false;
    }
    // A null bank counts as a failure just like an exception, and nothing has been changed in the
    // database by then.
    if (bank == nullptr)
        return false;
    try {
        RegisterSampleBankMultiSamples(*bank, file.string(), context);
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the multisamples of " << file.string() << " could not be registered: "
                  << e.displayText() << std::endl;
        return false;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: the multisamples of " << file.string() << " could not be registered: " << e.what()
                  << std::endl;
        return false;
    }
    // The manager gets the bank opened from its stored place once the import
    // committed, so that it never names a file the import moved away.
    const std::filesystem::path stored = FindStoredObject(UuidFromFileName(file));
    // Both paths are captured by value, since the callback can run after this method has returned
    // and its locals are gone.
    context.changes->AfterCommit([stored, file] {
        SampleBankManager* banks = SampleBankManager::GetInstance();
        std::error_code error;
        // Falls back to the imported file when no stored copy exists. With the error_code overload
        // a failed lookup yields false instead of throwing.
        const std::filesystem::path path = std::filesystem::exists(stored, error) ? stored : file;
        std::unique_ptr<SampleBankFlat> placed = banks->LoadVerifiedBank(path.string());
        if (placed == nullptr) {
            std::cerr << "ERROR: the imported sample bank " << path.string() << " could not be opened" << std::endl;
            return;
        }
        // The key is read before the call because argument evaluation order is unspecified: the
        // bank might already have been moved from.
        const std::int32_t key = placed->GetBankKey();
        banks->AddBank(key, std::move(placed));
    });
    return true;
}

void SoundLibrary::RegisterSampleBankMultiSamples(const SampleBankFlat& bank, const std::string& filePath,
                                                  ImportContext& context)
{
    const Uuid collection = GetCollectionUuid(bank);
    RemoveCollectionMultiSampleRecords(collection.ToBuffer());
    // One record serves all the multisamples. Single fields are overwritten on each pass, but
    // repeated ones must be cleared or they would pile up entries from earlier multisamples.
    Record record;
    record.mutable_info()->set_collection_name(std::string(bank.GetName()));
    const bool userBank = bank.GetOwner() == kUserBankKind;
    for (int h = 0; h < bank.GetMultiSampleCount(); ++h) {
        // An entry of another type, or a null one, is skipped while h still advances, so the
        // stored index remains the position in the bank.
        const auto* multiSample = dynamic_cast<const MultiSampleFlat*>(bank.GetMultiSample(h));
        if (multiSample == nullptr)
            continue;
        ZarnProtocolMessage::ObjectInfo& info = *record.mutable_info();
        info.set_index_in_collection(static_cast<std::uint32_t>(h));
        info.set_name(std::string(multiSample->GetName()));
        const std::string_view author = multiSample->GetOwnerName();
        info.set_author(author.empty() ? std::string(kDefaultMultiSampleAuthor) : std::string(author));
        info.clear_instrument_main_category();
        for (const std::string& category : multiSample->GetTexts())
            info.add_instrument_main_category(category);
        const ZarnUuid uuid = multiSample->GetUuid();
        info.set_uuid(std::string(reinterpret_cast<const char*>(uuid.GetBytes().data()), uuid.GetBytes().size()));
        info.clear_reference_uuid();
        if (userBank) {
            // The reference is derived from position, not from the multisample's own UUID. Bank
            // number 300 (0x012C) puts 2C in byte 10 and 01 in byte 11; index 5 makes the last
            // four bytes 05 00 00 00, low byte first.
            std::string reference(16, '\0');
            std::memcpy(reference.data(), "Zarn", 4);
            reference[4] = 2;
            reference[9] = 2;
            reference[10] = static_cast<char>(bank.GetBankNumber() & 0xFF);
            reference[11] = static_cast<char>(bank.GetBankNumber() >> 8);
            for (int i = 0; i < 4; ++i)
                reference[static_cast<std::size_t>(12 + i)] = static_cast<char>((h >> (8 * i)) & 0xFF);
            info.add_reference_uuid(reference);
        }
        // Reset on each pass so that no id carries over from the previous multisample in the
        // shared record.
        record.set_id(0);
        ImportRecord("MultiSample", filePath, record, context, nullptr);
    }
}

void SoundLibrary::RegisterSampleBank(const SampleBankFlat& bank)
{
    SoundDatabase* database = RequireDatabase("registering a sample bank");
    if (database == nullptr)
        return;
    ImportOptions options;
    ImportResult result;
    ImportContext context(options, result);
    try {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        context.changes = &transaction.GetChangeSet();
        // The path is empty because the bank arrives as an open object, with no file named.
        RegisterSampleBankMultiSamples(bank, std::string(), context);
        // Reached only when every multisample went through; an exception skips it and leaves the
        // flag unset as the transaction goes out of scope.
        transaction.commit = true;
    } catch (const Poco::Exception& e) {
        std::cerr << "ERROR: the multisamples of sample bank " << bank.GetName() << " could not be registered: "
                  << e.displayText() << std::endl;
    }
}

} // namespace Quorvane
