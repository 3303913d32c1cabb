/*
 * Writes three files into a folder: config.txt, the gzip image scriptexecute.img and the archive
 * bootRestore.zip. The configuration has two forms made from one list of lines: the folder gets
 * the form with the recovery lines, which name the image, and the archive gets the form without
 * them. The image is compressed once and its bytes serve both as a file and as an archive entry.
 * The first failure ends the work with an error text and leaves the files already written in
 * place.
 */
#include "UpdaterResourceWriter/BootFilesWriter.h"

#include <juce_core/juce_core.h>

namespace Quorvane::UpdaterResources {

namespace {

// JUCE counts months from 0, so the 1 is February; the final false makes the time UTC. Being
// fixed, it keeps the clock of the run out of the entries.
juce::Time EntryTime()
{
    return juce::Time(2019, 1, 20, 12, 0, 0, 0, false);
}

bool WriteText(const juce::File& file, const std::string& text, std::string& error)
{
    if (!file.replaceWithData(text.data(), text.size())) {
        error = "cannot write " + file.getFullPathName().toStdString();
        return false;
    }
    return true;
}

} // namespace

std::string BootConfiguration(bool withRecoveryLines)
{
    static const char* const kLines[] = {
        "# Boot configuration of the tessaloom's compute module",
        "arm_64bit=1",
        "disable_splash=1",
        "gpu_mem=16",
        "dtoverlay=vc4-kms-v3d",
        "dtoverlay=dwc2,dr_mode=peripheral",
        "dtoverlay=gpio-poweroff,gpiopin=22",
        "dtoverlay=uart1,txd1_pin=32,rxd1_pin=33",
        "dtoverlay=midi-uart1",
        "dtoverlay=pi3-disable-bt",
        "dtoverlay=tessal8-codec",
        "enable_uart=1",
    };
    std::string text;
    for (const char* line : kLines)
        text += std::string(line) + "\r\n";
    if (withRecoveryLines)
        text += "initramfs scriptexecute.img\r\nkernel=\"kernel.img\"\r\n";
    return text;
}

// The order here is the order of the archive's entries. A name ending in a slash is a folder
// entry, and no name may be empty, since WriteBootFiles looks at its last character.
const std::vector<std::string>& BootRestoreEntryNames()
{
    static const std::vector<std::string> names = {
        "bcm2710-rpi-cm3.dtb", "bcm2835-bootfiles-20190220.stamp", "bootcode.bin", "cmdline.txt", "config.txt",
        "fixup.dat", "fixup_cd.dat", "fixup_db.dat", "fixup_x.dat", "image-version-info", "kernel.img",
        "kernel8.img", "overlays/", "overlays/i2c-rtc.dtbo", "overlays/pitft22.dtbo", "overlays/uart1.dtbo",
        "overlays/at86rf233.dtbo", "overlays/iqaudio-dac.dtbo", "overlays/iqaudio-dacplus.dtbo",
        "overlays/tessal8-codec.dtbo", "overlays/rpi-poe.dtbo", "overlays/pps-gpio.dtbo",
        "overlays/gpio-poweroff.dtbo", "overlays/pi3-disable-bt.dtbo", "overlays/w1-gpio.dtbo",
        "overlays/midi-uart1.dtbo", "overlays/pi3-miniuart-bt.dtbo", "overlays/vc4-kms-v3d.dtbo",
        "overlays/hifiberry-amp.dtbo", "overlays/dwc2.dtbo", "overlays/hifiberry-digi.dtbo",
        "overlays/pitft35-resistive.dtbo", "overlays/gpio-key.dtbo", "overlays/mcp2515-can0.dtbo",
        "overlays/pitft28-resistive.dtbo", "overlays/w1-gpio-pullup.dtbo", "overlays/rpi-ft5406.dtbo",
        "overlays/hifiberry-dacplus.dtbo", "overlays/hifiberry-dac.dtbo", "scriptexecute.img", "start.elf",
        "start_cd.elf", "start_db.elf", "start_x.elf",
    };
    return names;
}

bool WriteBootFiles(const std::string& folderPath, std::string& error)
{
    const juce::File folder(juce::String::fromUTF8(folderPath.c_str()));
    if (!WriteText(folder.getChildFile("config.txt"), BootConfiguration(true), error))
        return false;

    // The recovery image: a gzip stream over a placeholder for the initramfs
    // archive "rootfs.cpio".
    juce::MemoryOutputStream image;
    {
        // windowBitsGZIP selects a gzip header in place of JUCE's default zlib one. The flush
        // finishes the compressed stream, and the scope ends the compressor before the image is
        // read.
        juce::GZIPCompressorOutputStream gzip(image, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        gzip << "rootfs.cpio: placeholder for the recovery initramfs\n";
        gzip.flush();
    }
    const juce::File imageFile = folder.getChildFile("scriptexecute.img");
    if (!imageFile.replaceWithData(image.getData(), image.getDataSize())) {
        error = "cannot write " + imageFile.getFullPathName().toStdString();
        return false;
    }

    juce::ZipFile::Builder builder;
    for (const std::string& name : BootRestoreEntryNames()) {
        // Stays empty for a folder entry, which matches none of the branches below.
        std::string bytes;
        if (name == "config.txt")
            bytes = BootConfiguration(false);
        else if (name == "scriptexecute.img")
            bytes.assign(static_cast<const char*>(image.getData()), image.getDataSize());
        else if (name.back() != '/')
            bytes = "placeholder: " + name + "\n";
        // The builder owns the stream and reads it only in writeToStream, when bytes is long gone,
        // so the true is needed: it makes the stream keep its own copy.
        builder.addEntry(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), 9, juce::String(name),
                         EntryTime());
    }
    const juce::File archive = folder.getChildFile("bootRestore.zip");
    // FileOutputStream opens an existing file at its end, so without this a second run would
    // append the new archive to the old one.
    archive.deleteFile();
    juce::FileOutputStream out(archive);
    if (!out.openedOk() || !builder.writeToStream(out, nullptr)) {
        error = "cannot write " + archive.getFullPathName().toStdString();
        return false;
    }
    return true;
}

} // namespace Quorvane::UpdaterResources
