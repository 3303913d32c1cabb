/*
 * Keeps the bytes of defaults files in memory, one block per type name, and moves them between
 * disk, map and objects. LoadAll fills mDefaults through Scan and LoadFile at first; Install and
 * WriteAsDefaults later write a file and then replace the held bytes. RecallDefaultSettings reads
 * an object from the map alone, without touching the disk. Bytes enter the map only after the read
 * or write behind them has succeeded, so a failure leaves the earlier defaults in force.
 */
#include "Storage/DefaultsManager.h"

#include "Storage/Object.h"
#include "Storage/StoredFile.h"
#include "Storage/StoredObjectFile.h"
#include "System/AtomicFileWriter.h"
#include "System/FileSystem.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace Quorvane {

namespace {

std::mutex sInstanceMutex;
std::atomic<DefaultsManager*> sInstance{nullptr};

// Folders nested deeper than this are not scanned (a guard against link
// loops; directory links are not followed anyway).
constexpr int kMaxScanDepth = 16;

} // namespace

DefaultsManager* DefaultsManager::GetInstance()
{
    DefaultsManager* instance = sInstance.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard lock(sInstanceMutex);
    // Looked at again under the mutex, as another thread may have created the manager since the
    // first look.
    instance = sInstance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new DefaultsManager;
        sInstance.store(instance, std::memory_order_release);
    }
    return instance;
}

DefaultsManager::~DefaultsManager()
{
    std::lock_guard lock(sInstanceMutex);
    if (sInstance.load() == this)
        sInstance.store(nullptr);
}

std::string DefaultsManager::GetKeyOfFileName(std::string_view fileName)
{
    // "Performance.defaults" gives "Performance" and "A.B.defaults" gives "A.B". The comparison is
    // case-sensitive, and ".defaults" gives an empty key, which callers treat as no defaults file.
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || fileName.substr(dot + 1) != kExtension)
        return std::string();
    return std::string(fileName.substr(0, dot));
}

bool DefaultsManager::LoadAll()
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    // The order decides who wins: Scan passes over keys already held, so factory files only fill
    // the gaps. For the same reason a repeated call does not refresh held types.
    Scan(fileSystem->GetDefaultsFolder(kUserFolder), 0);
    Scan(fileSystem->GetDefaultsFolder(kFactoryFolder), 0);
    return true;
}

void DefaultsManager::Scan(const std::string& folder, int depth)
{
    if (depth > kMaxScanDepth)
        return;
    std::error_code error;
    // With the error code a missing folder does not throw; the loop simply does not run.
    std::filesystem::directory_iterator it(folder, error);
    const std::filesystem::directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        std::error_code statusError;
        // Does not follow links, so a link to a folder is not entered here and is refused by the
        // regular-file test below.
        const std::filesystem::file_status status = entry.symlink_status(statusError);
        if (statusError)
            continue;
        if (std::filesystem::is_directory(status)) {
            Scan(entry.path().string(), depth + 1);
            continue;
        }
        const std::string key = GetKeyOfFileName(entry.path().filename().string());
        // Among files of one type the first one met is kept, and directory_iterator promises no
        // particular order.
        if (key.empty() || mDefaults.count(key) != 0)
            continue;
        // Only regular files (also through a link): opening a pipe or a
        // device could block the start.
        if (!entry.is_regular_file(statusError) || statusError)
            continue;
        // A failed load leaves the key free, so a factory file can still stand in for an
        // unreadable user file.
        LoadFile(key, entry.path().string());
    }
}

bool DefaultsManager::LoadFile(const std::string& key, const std::string& path)
{
    std::string bytes;
    if (!StoredFile::ReadFileBytes(path, bytes))
        return false;
    // The key is created only now, after a good read; the swap saves copying the bytes.
    mDefaults[key].swap(bytes);
    return true;
}

void DefaultsManager::Forget(const std::string& key)
{
    mDefaults.erase(key);
}

bool DefaultsManager::Install(const std::string& path, bool toUserFolder)
{
    const std::filesystem::path source(path);
    const std::string fileName = source.filename().string();
    const std::string key = GetKeyOfFileName(fileName);
    if (key.empty())
        return false;
    std::string bytes;
    // Read in full before anything is written, so an unreadable source leaves the folder
    // untouched.
    if (!StoredFile::ReadFileBytes(source, bytes))
        return false;

    const std::filesystem::path folder(FileSystem::GetInstance()->GetDefaultsFolder(toUserFolder ? kUserFolder : kFactoryFolder));
    const std::filesystem::path target = folder / fileName;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error code is tested because create_directories also returns false when the folder
    // already exists.
    if (error)
        throw std::filesystem::filesystem_error("cannot create the defaults folder", folder, error);
    if (!AtomicFileWriter::Write(target, bytes)) {
        throw std::filesystem::filesystem_error("cannot write the defaults file", source, target,
            std::make_error_code(std::errc::io_error));
    }
    // Comes after the write, so a throw above leaves the held defaults as they were.
    mDefaults[key].swap(bytes);
    return true;
}

bool DefaultsManager::HasDefaultSettings(Object& object) const
{
    // True only says that bytes are held; recalling them can still fail.
    return mDefaults.count(object.GetStorageTypeName()) != 0;
}

bool DefaultsManager::WriteAsDefaults(Object& object)
{
    if (!object.IsStorable())
        return false;
    const std::string type = object.GetStorageTypeName();
    const std::filesystem::path path(FileSystem::GetInstance()->GetDefaultsFilePath(kUserFolder, type));
    std::string bytes;
    // Serialized into memory first, so an object that fails here leaves the existing file alone.
    if (!StoredObjectFile::Serialize(object, bytes, nullptr))
        return false;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error || !AtomicFileWriter::Write(path, bytes))
        return false;
    // The bytes just written are what the file holds now.
    mDefaults[type].swap(bytes);
    return true;
}

bool DefaultsManager::RecallDefaultSettings(Object& object)
{
    if (!object.IsStorable())
        return false;
    const auto held = mDefaults.find(object.GetStorageTypeName());
    if (held == mDefaults.end())
        return false;
    // Also false when the object cannot read the held bytes.
    return object.ReadFromFileImage(held->second, nullptr);
}

// The pointer leads into the map. Adding other types leaves it valid, replacing this type's
// defaults changes the text behind it, and Forget of this type ends its life.
const std::string* DefaultsManager::GetDefaults(const std::string& type) const
{
    const auto held = mDefaults.find(type);
    return held == mDefaults.end() ? nullptr : &held->second;
}

} // namespace Quorvane
