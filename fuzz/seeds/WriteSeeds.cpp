// Writes the fuzz targets' seed corpora with our own writers: small impulse
// files as save() writes them, settings files in each form the framework
// writes, header texts, and archives as the package is zipped.
// Usage: qel_write_seeds <fuzz/corpus folder>

#include "platform/JuceHeader.h"
#include "impulse/HeaderText.h"
#include "impulse/QEL_ImpulseFile.h"
#include "impulse/SampleDescription.h"

#include <iostream>

namespace
{
    // Builds a document in memory and has save() write it as name.qel in folder. Zero channels
    // gives a file with a header and presets but no sample buffer; an empty picture leaves the
    // picture data empty.
    void writeImpulseSeed (const File& folder, const String& name, int channels, int length, bool crypted,
                           const String& picture, int presets)
    {
        QEL_ImpulseFile document;
        auto* header = document.header;
        header->setAttribute ("samplerate", 48000);
        if (crypted)
            header->setAttribute ("crypted", "true");

        // Any count other than 4 is declared as 2, so the mono seed and the one without samples
        // carry 2 as well.
        document.setChannelConf (channels == 4 ? 4 : 2);
        describeSamples (*header, channels, length, [] (int) { return "-"; });

        // Two presets come out as "Preset 1" with gain 0 and "Preset 2" with gain 0.25.
        for (int p = 0; p < presets; ++p)
            document.addPreset ("Preset " + String (p + 1), "<PARAMS gain=\"" + String (p * 0.25) + "\"/>");

        document.pictureData = picture;

        if (channels > 0)
        {
            document.samples = new QEL_QelSampleBuffer (channels, length, 48000.0);
            // Each channel gets the same decaying impulse with alternating sign: 1.0 at i = 0,
            // about -0.45 at i = 1, about 0.82 at i = 2.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    document.samples->setSample (c, i, std::exp (-0.1f * (float) i) * (i % 2 == 0 ? 1.0f : -0.5f));
            document.sampleSource = 1;
        }

        auto file = folder.getChildFile (name + ".qel");
        file.deleteFile();
        if (! document.save (file.getFullPathName()))
            std::cerr << "could not write " << file.getFullPathName() << std::endl;
    }

    // The 2.0 layout has no blocks and no compressed header: the header itself,
    // a zero byte, then records "AUDIODATA" channel count and the samples.
    void writeVersion20Seed (const File& folder)
    {
        // writeString ends each text with a zero byte, which is what separates the header and the
        // record's fields. Channel and count are written as text, the samples as binary floats.
        // The count "4" must match both NumSamples in the header and the number of floats written
        // below.
        MemoryOutputStream out;
        out.writeString ("<QelImpulseFile version=\"2.0\" samplerate=\"44100\"><IRSamplePool number=\"1\">"
                         "<AudioSampleData channel=\"0\" NumSamples=\"4\"/></IRSamplePool></QelImpulseFile>");
        out.writeString ("AUDIODATA");
        out.writeString ("0");
        out.writeString ("4");
        for (auto sample : { 1.0f, 0.5f, -0.25f, 0.125f })
            out.writeFloat (sample);

        folder.getChildFile ("version-2.0.qel").replaceWithData (out.getData(), out.getDataSize());
    }

    void writeSettingsSeeds (const File& folder)
    {
        const std::pair<const char*, PropertiesFile::StorageFormat> forms[] =
        {
            { "binary.settings", PropertiesFile::storeAsBinary },
            { "compressed.settings", PropertiesFile::storeAsCompressedBinary },
            { "xml.settings", PropertiesFile::storeAsXML },
        };

        for (auto& [name, format] : forms)
        {
            auto file = folder.getChildFile (name);
            // PropertiesFile loads a file that already exists, so values left by an earlier run
            // would end up in the seed.
            file.deleteFile();

            PropertiesFile::Options options;
            // With a negative delay setValue neither saves nor starts a timer; the save() below
            // writes all three values at once.
            options.millisecondsBeforeSaving = -1;
            options.storageFormat = format;
            PropertiesFile settings (file, options);
            settings.setValue ("DEFAULT_IMPULSE_PATH", "/Users/someone/Documents/QEL Impulses");
            settings.setValue ("LastPreset", "Preset 2");
            // A value that is itself XML: the XML form stores it as a child element instead of an
            // attribute, so that form's seed holds both kinds.
            settings.setValue ("Window", "<BOUNDS x=\"10\" y=\"20\"/>");
            settings.save();
        }
    }

    void writeHeaderTextSeeds (const File& folder)
    {
        auto header = String ("<QelImpulseFile version=\"2.1\" samplerate=\"48000\" ChannelConf=\"2\">"
                              "<IRSamplePool number=\"2\"><AudioSampleData channel=\"0\" NumSamples=\"48000\"/>"
                              "</IRSamplePool><presets><Preset preset_name=\"Warm\" preset_data=\"abc\"/></presets>"
                              "</QelImpulseFile>");

        // Puts one mode byte before the text: 1 for the compressed header, 0 for the plain one.
        // Unlike writeString, << adds no closing zero.
        auto write = [&] (const char* name, char mode, const String& text)
        {
            MemoryOutputStream out;
            out.writeByte (mode);
            out << text;
            folder.getChildFile (name).replaceWithData (out.getData(), out.getDataSize());
        };

        write ("expand-header", 1, compressHeaderText (header));
        write ("roundtrip-header", 0, header);
    }

    // The impulse seeds named here must already be on disk, since the builder reads them while it
    // writes the archive.
    void writeArchiveSeeds (const File& folder, const File& impulses)
    {
        ZipFile::Builder builder;
        // Level 9 deflates the entry and level 0 stores it as it is, so the archive holds both
        // kinds.
        builder.addFile (impulses.getChildFile ("mono-picture.qel"), 9, "Living Room stereo.qelx");
        builder.addFile (impulses.getChildFile ("no-samples.qel"), 0, "Living Room true stereo.qelx");
        // The builder takes ownership of the stream, which copies the 7 characters without their
        // closing zero. Months count from 0, and the fixed time keeps this entry's stamp the same
        // on each run.
        builder.addEntry (new MemoryInputStream ("read me", 7, true), 6, "docs/readme.txt", Time (2024, 0, 2, 3, 4, 6));

        auto file = folder.getChildFile ("package.zip");
        // FileOutputStream appends to an existing file, so an old archive would stay in front of
        // the new one.
        file.deleteFile();
        FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: qel_write_seeds <corpus folder>" << std::endl;
        return 2;
    }

    // A relative argument is resolved against the working directory; an absolute one is taken as
    // it is.
    File corpus (File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    auto folder = [&] (const char* name)
    {
        auto f = corpus.getChildFile (name);
        f.createDirectory();
        return f;
    };

    // Comes first because the upgrade seeds are copied from this folder and the archive is zipped
    // from it.
    auto impulses = folder ("impulse_file");
    writeImpulseSeed (impulses, "stereo", 2, 64, false, {}, 2);
    writeImpulseSeed (impulses, "true-stereo-crypted", 4, 16, true, {}, 0);
    writeImpulseSeed (impulses, "mono-picture", 1, 8, false, "iVBORw0KGgo=", 1);
    writeImpulseSeed (impulses, "no-samples", 0, 0, false, {}, 1);
    writeVersion20Seed (impulses);

    // The per-file upgrade reads old files of the same kind.
    auto oldFiles = folder ("upgrade_old_file");
    // Copies whatever files lie directly in the folder, including any that were there before this
    // run.
    for (auto& seed : impulses.findChildFiles (File::findFiles, false))
        seed.copyFileTo (oldFiles.getChildFile (seed.getFileName()));

    writeSettingsSeeds (folder ("settings_file"));
    writeHeaderTextSeeds (folder ("header_text"));
    writeArchiveSeeds (folder ("zip_archive"), impulses);
    return 0;
}
