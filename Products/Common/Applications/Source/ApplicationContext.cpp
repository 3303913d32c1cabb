/*
 * Sets up and tears down what a whole program shares: the settings, the command and undo managers,
 * the clipboard, the file type entries and one process-wide look and feel. A derived class can
 * hand over the look with ShareLookAndFeel and the client with SetClient; Initialise then builds
 * the rest, asking the product's virtual methods for names and extensions. The count of contexts
 * and the shared look are statics, each behind its own mutex, and where both locks are needed the
 * count's is taken first.
 */
#include "Products/Common/Applications/Source/ApplicationContext.h"

#include <cstdio>
#include <mutex>

#include "API/Client/Clipboard.h"
#include "Products/Common/Applications/Source/CommonLookAndFeel.h"
#include "Products/Common/Applications/Source/NamedResources.h"

namespace Quorvane::Common {

namespace {

std::mutex sCountMutex;
int sLivingContexts = 0;

std::mutex sLookAndFeelMutex;
std::unique_ptr<CommonLookAndFeel> sSharedLookAndFeel;

// Drops spaces only, not tabs or other white space: "My Synth" becomes "MySynth".
std::string RemoveBlanks(std::string text)
{
    std::erase(text, ' ');
    return text;
}

} // namespace

ApplicationContext::ApplicationContext()
    : mFileTypeRegistry(std::make_unique<RecordingFileTypeRegistry>())
{
    std::lock_guard lock(sCountMutex);
    ++sLivingContexts;
}

ApplicationContext::~ApplicationContext()
{
    {
        std::lock_guard lock(sCountMutex);
        if (--sLivingContexts == 0) {
            std::lock_guard lookLock(sLookAndFeelMutex);
            // JUCE lets go of the look before it is destroyed, so its default is never an object
            // that has already gone.
            juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
            sSharedLookAndFeel.reset();
        }
    }
    // The members go in reverse order: the client, then the undo manager,
    // the command manager and the settings (which saves what is pending).
    mClient.reset();
    mUndoManager.reset();
    mCommandManager.reset();
    mApplicationProperties.reset();
}

int ApplicationContext::GetLivingContextCount()
{
    std::lock_guard lock(sCountMutex);
    return sLivingContexts;
}

// The lock covers only the read. The pointer is valid until another look is shared or the last
// context goes, so callers should not keep it.
CommonLookAndFeel* ApplicationContext::GetSharedLookAndFeel()
{
    std::lock_guard lock(sLookAndFeelMutex);
    return sSharedLookAndFeel.get();
}

juce::Typeface::Ptr ApplicationContext::GetDefaultTypeface()
{
    // The static runs the lambda once, even with several threads calling. A missing resource is
    // remembered too: the result then stays null for the rest of the process.
    static const juce::Typeface::Ptr typeface = [] {
        int size = 0;
        const char* data = GetNamedResource("RobotoRegular_ttf", size);
        return data != nullptr ? juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size))
                               : juce::Typeface::Ptr();
    }();
    return typeface;
}

void ApplicationContext::ShareLookAndFeel(std::unique_ptr<CommonLookAndFeel> lookAndFeel)
{
    const juce::Typeface::Ptr typeface = GetDefaultTypeface();
    std::lock_guard lock(sLookAndFeelMutex);
    if (typeface != nullptr)
        lookAndFeel->setDefaultSansSerifTypeface(typeface);
    // JUCE is switched to the new look first, because the move below destroys the one shared
    // before.
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    sSharedLookAndFeel = std::move(lookAndFeel);
}

// Calls GetProductName and other virtual methods, so it must run on a fully constructed derived
// object, not from this class's constructor.
void ApplicationContext::Initialise(const std::string& applicationName, const std::string& version)
{
    mApplicationName = applicationName;
    mVersion = version;
    {
        std::lock_guard lock(sLookAndFeelMutex);
        juce::LookAndFeel::setDefaultLookAndFeel(sSharedLookAndFeel.get());
    }
    mUndoManager = std::make_unique<juce::UndoManager>();
    mCommandManager = std::make_unique<juce::ApplicationCommandManager>();
    mApplicationProperties = std::make_unique<juce::ApplicationProperties>();
    // The clipboard gets the library client as it is at this moment, so SetClient has to come
    // before Initialise for it to have one.
    mClipboard = std::make_unique<Clipboard>(mClient != nullptr ? mClient->GetLibraryClient() : nullptr);

    juce::PropertiesFile::Options options;
    options.applicationName = juce::String::fromUTF8(applicationName.c_str());
    options.filenameSuffix = ".preferences";
    options.folderName = juce::String::fromUTF8(GetSettingsFolderName().c_str());
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // A change is saved after three seconds, so quick changes in a row share one write.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Has to come before getUserSettings below, which loads the file: a later save could replace
    // the unreadable content before it was copied.
    CheckSettingsFile(options.getDefaultFile());
    mApplicationProperties->setStorageParameters(options);

    const juce::File file = mApplicationProperties->getUserSettings()->getFile();
    const std::string path = file.getFullPathName().toStdString();
    // Cuts the path at its last slash: "/a/b/c.preferences" gives "/a/b", and a path without a
    // slash gives an empty folder.
    mSettingsFolder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));

    RegisterFileTypes();
}

// A file that is missing, empty or valid XML needs nothing. Otherwise it is copied and left in
// place, and a copy kept from an earlier time is replaced.
void ApplicationContext::CheckSettingsFile(const juce::File& file) const
{
    if (!file.existsAsFile() || file.getSize() == 0 || juce::parseXML(file) != nullptr)
        return;
    // Kept beside, so that the next save does not write over what the user
    // had.
    const juce::File kept = file.getSiblingFile(file.getFileName() + ".unreadable");
    file.copyFileTo(kept);
    std::fprintf(stderr, "ERROR: the settings file \"%s\" cannot be read (kept as \"%s\"); starting with the default settings\n",
                 file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8());
}

juce::PropertiesFile* ApplicationContext::GetUserSettings() const
{
    return mApplicationProperties != nullptr ? mApplicationProperties->getUserSettings() : nullptr;
}

// The registry must not be null, as it is used without a check. Set it before Initialise: entries
// written earlier went to the old registry and are not carried over.
void ApplicationContext::SetFileTypeRegistry(std::unique_ptr<FileTypeRegistry> registry)
{
    mFileTypeRegistry = std::move(registry);
}

// Each extension points to one class, which holds the name, icon and open command. For the product
// "My Synth" the class is "MySynthfile", and the extension "abc" gets the key ".abc" with that
// value.
void ApplicationContext::RegisterFileTypes()
{
    const std::string fileClass = RemoveBlanks(GetProductName()) + "file";
    const std::string executable =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    const std::string classes = "HKEY_CURRENT_USER\\Software\\Classes\\";
    for (const std::string& extension : GetRegisteredExtensions())
        mFileTypeRegistry->SetValue(classes + "." + extension + "\\", fileClass);
    mFileTypeRegistry->SetValue(classes + fileClass + "\\", mApplicationName + " File");
    mFileTypeRegistry->SetValue(classes + fileClass + "\\DefaultIcon\\", "\"" + executable + "\",0");
    // Windows puts the opened file's path in place of %1; the quotes keep a path with spaces in
    // one argument.
    mFileTypeRegistry->SetValue(classes + fileClass + "\\shell\\open\\command\\", "\"" + executable + "\" \"%1\"");
}

std::string ApplicationContext::GetSettingsFolderName() const
{
    return "ZARN/" + GetProductName();
}

std::string ApplicationContext::GetProductUuid() const
{
    return "00000000-0000-0000-0000-000000000000";
}

std::string ApplicationContext::GetExtensionForType(const std::string&, const std::string&) const
{
    return "unknown";
}

std::vector<std::string> ApplicationContext::GetCategoryNames(int, const std::string&) const
{
    return {};
}

} // namespace Quorvane::Common
