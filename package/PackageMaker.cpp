/*
 * Builds the package archive from in-memory documents, one per package entry, which come either
 * from the synthesiser or from a folder of recordings. Both routes keep the documents in the order
 * of getPackageEntries, because writeArchive pairs document and entry by index alone. The
 * recordings route collects problems over the whole folder and stops before writing if there are
 * any, so writeArchive is handed no null document. The archive is written last, once every part
 * has been saved to a work folder and read back.
 */
#include "package/PackageMaker.h"
#include "package/RoomImpulseSynthesiser.h"
#include "impulse/QEL_ImpulseFile.h"
#include "impulse/SampleDescription.h"
#include "platform/DurableFiles.h"

namespace
{
    using Document = std::unique_ptr<QEL_ImpulseFile>;

    // Zip entries carry a time stamp; a fixed one keeps the archive reproducible.
    const Time archiveEntryTime (2024, 0, 1, 12, 0, 0, 0, true);

    // Labels only the AudioSampleData elements already in the pool and adds none, so the samples
    // have to be loaded before this is called.
    void describeChannels (QEL_ImpulseFile& document, const PackageEntry& entry, const String& originalFile)
    {
        auto* pool = getOrCreateChild (document.header, "IRSamplePool");
        pool->setAttribute ("number", entry.getNumChannels());

        // Counts elements in document order; the first gets the description of channel 0, the next
        // that of channel 1.
        int channel = 0;
        for (auto* data : pool->getChildWithTagNameIterator ("AudioSampleData"))
        {
            data->setAttribute ("Description", getChannelDescription (entry.trueStereo, channel++));
            data->setAttribute ("OriginalFile", originalFile);
        }
    }

    void addFactoryPresets (QEL_ImpulseFile& document, const PackageEntry& entry)
    {
        for (auto& preset : entry.room->presets)
            document.addPreset (preset.name, preset.data);
    }

    /** The recording for a package file, or a line saying why there is none. */
    File findRecording (const File& folder, const PackageEntry& entry, StringArray& problems)
    {
        // Cuts at the last dot only, so a room name that itself contains a dot keeps it.
        auto baseName = entry.fileName.upToLastOccurrenceOf (".", false, false);
        Array<File> found;

        // Looks at the folder's own files, not at subfolders. The name has to match in case while
        // the extension need not: for "Church medium", "Church medium.WAV" is taken and "church
        // medium.wav" is not.
        for (auto& file : folder.findChildFiles (File::findFiles, false, "*", File::FollowSymlinks::no))
            if (file.getFileNameWithoutExtension() == baseName
                 && PackageMaker::getRecordingExtensions().contains (file.getFileExtension(), true))
                found.add (file);

        // Directory order varies between systems; sorting gives the message below a stable order.
        found.sort();

        if (found.isEmpty())
        {
            problems.add ("missing: " + baseName + " (" + PackageMaker::getRecordingExtensions().joinIntoString (", ") + ")");
            return {};
        }

        // The same name with two extensions, say .wav and .flac, counts as a problem; no format is
        // preferred over another.
        if (found.size() > 1)
        {
            StringArray names;
            for (auto& file : found)
                names.add (file.getFileName());
            problems.add ("more than one recording for " + baseName + ": " + names.joinIntoString (", "));
            return {};
        }

        return found.getFirst();
    }

    // Returns null exactly when it has added a line to problems. The caller relies on this to
    // detect failure from the list alone.
    Document importRecording (const File& recording, const PackageEntry& entry, StringArray& problems)
    {
        auto document = std::make_unique<QEL_ImpulseFile>();

        // The null test on samples has to come before the channel count is read through that
        // pointer.
        if (! document->load (recording.getFullPathName()) || document->samples == nullptr)
        {
            problems.add ("unreadable: " + recording.getFullPathName());
            return {};
        }

        auto channels = document->samples->getNumChannels();
        if (channels != entry.getNumChannels())
        {
            problems.add ("wrong channel count: " + recording.getFullPathName() + " has " + String (channels)
                          + ", " + String (entry.getNumChannels()) + " needed");
            return {};
        }

        // The package must not carry the maker's own folders: name the
        // recording by its file name only, and drop the path it was loaded from.
        document->header->removeAttribute ("filename");
        describeChannels (*document, entry, recording.getFileName());
        addFactoryPresets (*document, entry);
        return document;
    }

    /** Saves every document as its package file, checks that each reads back
        and zips them, then puts the archive in place in one step. */
    Result writeArchive (const std::vector<Document>& documents, const std::vector<PackageEntry>& entries, const File& archive)
    {
        // A fresh, unused folder name keeps two runs at the same time from touching each other's
        // parts.
        auto parts = File::getSpecialLocation (File::tempDirectory).getNonexistentChildFile ("qel-package-", "", false);
        if (! parts.createDirectory())
            return Result::fail ("Can't create the work folder " + parts.getFullPathName());

        // Declared before the builder so that it is destroyed after it: the builder owns open
        // streams on the parts, and some platforms refuse to delete a file that is still open.
        const ScopeGuard removeParts { [&] { parts.deleteRecursively(); } };

        ZipFile::Builder builder;

        // Needs documents to be as long as entries, with no null in it.
        for (size_t i = 0; i < entries.size(); ++i)
        {
            auto part = parts.getChildFile (entries[i].getArchiveName());

            if (! documents[i]->save (part.getFullPathName()))
                return Result::fail ("Can't write " + part.getFullPathName());

            // Reads into a new document, so nothing held in memory by the saved one can hide a
            // defect in the file.
            QEL_ImpulseFile check;
            if (! check.readQelFile (part.getFullPathName()))
                return Result::fail ("The written file does not read back: " + part.getFullPathName() + "\n" + check.readLog);

            // Stored, not deflated: the samples are noise to a compressor
            // (deflate saves 7 %), and inflating them was most of the time
            // unpacking took; a stored entry unpacks at the speed of a copy.
            builder.addEntry (new FileInputStream (part), 0, part.getFileName(), archiveEntryTime);
        }

        // Reached only when all parts have passed, so a failure above leaves an existing archive
        // untouched.
        if (! archive.getParentDirectory().createDirectory())
            return Result::fail ("Can't create the folder " + archive.getParentDirectory().getFullPathName());

        // The builder reads the part files only now, while writing, which is why the work folder
        // must survive until this call has returned.
        return writeFileDurably (archive, [&] (OutputStream& out)
        {
            return builder.writeToStream (out, nullptr) ? Result::ok() : Result::fail ("Can't write " + archive.getFullPathName());
        });
    }
}

namespace PackageMaker
{
    StringArray getRecordingExtensions()
    {
        // The dots are needed: findRecording compares these with getFileExtension, which returns
        // the extension with its dot.
        return { ".wav", ".aif", ".aiff", ".flac", ".ogg" };
    }

    std::unique_ptr<QEL_ImpulseFile> makeSynthesisedDocument (const PackageEntry& entry)
    {
        auto impulse = synthesiseRoomImpulse (*entry.room, entry.trueStereo, packageSampleRate);
        auto document = std::make_unique<QEL_ImpulseFile>();

        // A raw pointer, handed over to the document below; nothing between here and there returns
        // early.
        auto* samples = new QEL_QelSampleBuffer (impulse.getNumChannels(), impulse.getNumSamples(), packageSampleRate);
        for (int channel = 0; channel < impulse.getNumChannels(); ++channel)
            samples->copyFrom (channel, 0, impulse, channel, 0, impulse.getNumSamples());

        // The document holds its samples by raw pointer, so the buffer it started with must be
        // freed before the pointer is overwritten. Deleting null does nothing.
        delete document->samples;
        document->samples = samples;
        document->sampleSource = 2;

        auto* header = document->header;
        header->setAttribute ("version", "2.1");
        header->setAttribute ("samplerate", String ((int) packageSampleRate));
        header->setAttribute ("ChannelConf", 2);

        // Channel names come from the same function describeChannels uses, so synthesised and
        // recorded files label their channels alike.
        describeSamples (*header, impulse.getNumChannels(), impulse.getNumSamples(),
                         [&] (int channel) { return getChannelDescription (entry.trueStereo, channel); },
                         "synthesised: " + entry.room->name);
        addFactoryPresets (*document, entry);
        return document;
    }

    Result writeSynthesisedPackage (const File& archive)
    {
        auto entries = getPackageEntries();
        std::vector<Document> documents;

        // Keeps every document in memory until the archive is written.
        for (auto& entry : entries)
            documents.push_back (makeSynthesisedDocument (entry));

        return writeArchive (documents, entries, archive);
    }

    Result writePackageFromRecordings (const File& folder, const File& archive)
    {
        if (! folder.isDirectory())
            return Result::fail ("No folder of recordings at " + folder.getFullPathName());

        auto entries = getPackageEntries();
        std::vector<Document> documents;
        StringArray problems;

        // Carries on after a problem so that one run reports all of them.
        for (auto& entry : entries)
        {
            auto recording = findRecording (folder, entry, problems);
            // An empty File means findRecording has already reported the problem. The null pushed
            // in its place keeps the indices of documents and entries in step.
            documents.push_back (recording == File() ? Document() : importRecording (recording, entry, problems));
        }

        // This return is what keeps the null documents away from writeArchive, which dereferences
        // each one.
        if (! problems.isEmpty())
            return Result::fail ("Recordings in " + folder.getFullPathName() + " that can't be used (nothing was written):\n  "
                                 + problems.joinIntoString ("\n  "));

        return writeArchive (documents, entries, archive);
    }
}
