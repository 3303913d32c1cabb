/*
 * Checks the compiled-in resources through lookup by name. The first tests cover the lookup
 * itself: the names and their order, misses and the hash of a name. The later ones take the bytes
 * found and decode them as images, a font, an update package and boot files, comparing them with
 * values written here. No state is shared between the tests, and the JUCE streams read the
 * resource bytes in place.
 */
#include "Products/Common/Applications/Source/NamedResources.h"

#include <gtest/gtest.h>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace Quorvane::Common {
namespace {

// Copies by the reported size, not up to a zero byte, so binary resources come through whole. A
// name that is not found gives an empty string.
std::string ResourceText(const char* name)
{
    int size = 0;
    const char* data = GetNamedResource(name, size);
    return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

TEST(NamedResourcesTest, EveryNameFindsItsBytesAndItsSourceFile)
{
    // The order of the rows counts: the names collected from them are compared with
    // GetNamedResourceNames() as a list. In these rows a resource name is the file name with each
    // dot turned into an underscore and each hyphen dropped, so "ZarnLogo-large.png" becomes
    // "ZarnLogolarge_png".
    const std::vector<std::pair<std::string, std::string>> table = {
        {"config_txt", "config.txt"},
        {"SystemUpdaterIcon_png", "SystemUpdaterIcon.png"},
        {"ZarnLogolarge_png", "ZarnLogo-large.png"},
        {"tessaloom_2_1_0_zip", "tessaloom_2.1.0.zip"},
        {"RobotoRegular_ttf", "Roboto-Regular.ttf"},
        {"bootRestore_zip", "bootRestore.zip"},
        {"TessaloomLogomedium_png", "TessaloomLogo-medium.png"},
        {"scriptexecute_img", "scriptexecute.img"},
        {"ZarnLogosmall_png", "ZarnLogo-small.png"},
    };
    std::vector<std::string> names;
    for (const auto& [name, file] : table) {
        // Starts at -1 so that the check for a positive size passes only if the lookup has written
        // it.
        int size = -1;
        EXPECT_NE(GetNamedResource(name.c_str(), size), nullptr) << name;
        EXPECT_GT(size, 0) << name;
        // Stops the test on null, because the next line compares the pointer with a std::string,
        // which must not be done with a null pointer.
        ASSERT_NE(GetNamedResourceOriginalFilename(name.c_str()), nullptr) << name;
        EXPECT_EQ(GetNamedResourceOriginalFilename(name.c_str()), file);
        names.push_back(name);
    }
    EXPECT_EQ(GetNamedResourceNames(), names);
}

TEST(NamedResourcesTest, NullEmptyUnknownAndCollidingNamesFindNothing)
{
    // "dPnfig_txt" has the hash of "config_txt": ('c' + 1) * 31 + ('o' - 31)
    // equals 'c' * 31 + 'o'.
    ASSERT_EQ(HashResourceName("dPnfig_txt"), HashResourceName("config_txt"));
    // Both spellings reach 3180 after two characters (99 * 31 + 111 and 100 * 31 + 80) and are
    // equal from there on. A lookup that trusted the hash alone would return the bytes of
    // "config_txt" for the last name.
    for (const char* name : {static_cast<const char*>(nullptr), "", "unknown_png", "config", "dPnfig_txt"}) {
        // A value no miss may leave behind: the lookup has to set the size to 0 itself.
        int size = 12345;
        EXPECT_EQ(GetNamedResource(name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ(size, 0);
    }
    EXPECT_EQ(GetNamedResourceOriginalFilename("dPnfig_txt"), nullptr);
}

TEST(NamedResourcesTest, NameHashes)
{
    // The hash starts at 0 and takes h * 31 + character modulo 2^32, read as a signed number.
    // After "config" it stands at 2940175170, already past the signed range, and the remaining
    // four characters bring it to 831849459. Other names end in the upper half and come out
    // negative.
    EXPECT_EQ(HashResourceName("config_txt"), 831849459);
    EXPECT_EQ(HashResourceName("SystemUpdaterIcon_png"), 1479718653);
    EXPECT_EQ(HashResourceName("RobotoRegular_ttf"), -1812030946);
    EXPECT_EQ(HashResourceName("bootRestore_zip"), -1282317410);
    EXPECT_EQ(HashResourceName("scriptexecute_img"), -640070066);
}

TEST(NamedResourcesTest, TheLogosAndTheIconHaveTheirPixelSizes)
{
    const std::map<std::string, std::pair<int, int>> sizes = {
        {"TessaloomLogomedium_png", {780, 188}},
        {"ZarnLogosmall_png", {160, 66}},
        {"ZarnLogolarge_png", {1078, 444}},
        {"SystemUpdaterIcon_png", {128, 128}},
    };
    for (const auto& [name, size] : sizes) {
        int bytes = 0;
        const char* data = GetNamedResource(name.c_str(), bytes);
        const juce::Image image = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(bytes));
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_EQ(image.getWidth(), size.first) << name;
        EXPECT_EQ(image.getHeight(), size.second) << name;
    }
}

TEST(NamedResourcesTest, TheFontIsRobotoRegular)
{
    int size = 0;
    const char* data = GetNamedResource("RobotoRegular_ttf", size);
    const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "Roboto");
}

// Digests what is left of the stream from its current position. Poco gives the hex digits in lower
// case, so the digests in the package's list must be lower case too.
std::string Md5Of(juce::InputStream& stream)
{
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock(bytes);
    Poco::MD5Engine md5;
    md5.update(bytes.getData(), static_cast<unsigned>(bytes.getSize()));
    return Poco::DigestEngine::digestToHex(md5.digest());
}

TEST(NamedResourcesTest, TheUpdatePackageListsEveryFileWithItsDigest)
{
    int size = 0;
    const char* data = GetNamedResource("tessaloom_2_1_0_zip", size);
    // The false makes the stream refer to the resource bytes without copying them. The zip file in
    // turn only refers to the stream, so the stream is declared first and outlives it.
    juce::MemoryInputStream zipStream(data, static_cast<size_t>(size), false);
    juce::ZipFile zip(zipStream);
    const std::vector<std::string> entries = {"2.1.0/install.info", "2.1.0/rootfs.tgz",
                                              "2.1.0/Tessaloom_KeyScannerFirmware.bin",
                                              "2.1.0/Tessaloom_Panel0Firmware.bin", "2.1.0/Tessaloom_Panel1Firmware.bin"};
    ASSERT_EQ(zip.getNumEntries(), static_cast<int>(entries.size()));
    std::int64_t listedBytes = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i) {
        EXPECT_EQ(zip.getEntry(i)->filename.toStdString(), entries[static_cast<std::size_t>(i)]);
        // Entry 0 is the list itself and does not count towards the sum, which must exceed 4 *
        // 131072 = 524288 bytes.
        if (i > 0)
            listedBytes += zip.getEntry(i)->uncompressedSize;
    }
    // Several whole transfer chunks.
    EXPECT_GT(listedBytes, 4 * 0x20000);

    std::unique_ptr<juce::InputStream> info(zip.createStreamForEntry(0));
    ASSERT_NE(info, nullptr);
    std::stringstream lines(info->readEntireStreamAsString().toStdString());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "VERSION 2.1.0");
    std::getline(lines, line);
    EXPECT_TRUE(line.starts_with("TIME_EST ")) << line;
    int files = 0;
    while (std::getline(lines, line)) {
        // The first space separates the name from the digest, which is the whole rest of the line.
        // A carriage return at the end would become part of the digest and fail the comparison.
        const std::size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string name = line.substr(0, space);
        // The list gives names without the version folder: "rootfs.tgz" is looked up as
        // "2.1.0/rootfs.tgz". A name the archive lacks gives a negative index.
        const int index = zip.getIndexOfFileName(juce::String("2.1.0/") + name);
        ASSERT_GE(index, 0) << name;
        std::unique_ptr<juce::InputStream> entry(zip.createStreamForEntry(index));
        EXPECT_EQ(line.substr(space + 1), Md5Of(*entry)) << name;
        ++files;
    }
    EXPECT_EQ(files, 4);
}

TEST(NamedResourcesTest, TheBootFiles)
{
    const std::string config = ResourceText("config_txt");
    EXPECT_NE(config.find("initramfs scriptexecute.img\r\n"), std::string::npos);
    EXPECT_NE(config.find("kernel=\"kernel.img\"\r\n"), std::string::npos);
    EXPECT_NE(config.find("dtoverlay=dwc2,dr_mode=peripheral\r\n"), std::string::npos);
    // Every line ends with CR LF.
    for (std::size_t i = 0; i < config.size(); ++i) {
        // The test for i > 0 comes first because i is unsigned: for a line feed at the very start,
        // i - 1 would wrap round.
        if (config[i] == '\n')
            ASSERT_TRUE(i > 0 && config[i - 1] == '\r') << i;
    }

    const std::string image = ResourceText("scriptexecute_img");
    ASSERT_GE(image.size(), 2u);
    // Through unsigned char, since plain char may be signed and 0x8b would then read as -117
    // instead of 139.
    EXPECT_EQ(static_cast<unsigned char>(image[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(image[1]), 0x8b);

    int size = 0;
    const char* data = GetNamedResource("bootRestore_zip", size);
    juce::MemoryInputStream zipStream(data, static_cast<size_t>(size), false);
    juce::ZipFile zip(zipStream);
    // Must hold before the entries are read by index, the last of which is 43.
    ASSERT_EQ(zip.getNumEntries(), 44);
    EXPECT_EQ(zip.getEntry(0)->filename, "bcm2710-rpi-cm3.dtb");
    EXPECT_EQ(zip.getEntry(12)->filename, "overlays/");
    EXPECT_EQ(zip.getEntry(19)->filename, "overlays/tessal8-codec.dtbo");
    EXPECT_EQ(zip.getEntry(39)->filename, "scriptexecute.img");
    EXPECT_EQ(zip.getEntry(43)->filename, "start_x.elf");
    // The config.txt inside the archive is not the config_txt resource checked above: that one has
    // an initramfs line, this one must have none.
    std::unique_ptr<juce::InputStream> archivedConfig(zip.createStreamForEntry(zip.getIndexOfFileName("config.txt")));
    const std::string archived = archivedConfig->readEntireStreamAsString().toStdString();
    EXPECT_EQ(archived.find("initramfs"), std::string::npos);
    EXPECT_NE(archived.find("dtoverlay=tessal8-codec"), std::string::npos);
}

} // namespace
} // namespace Quorvane::Common
