/*
 * Compares an installed directory with the data archive by unpacking the archive to a temporary
 * folder and loading both copies of each package file. Problems found in a file and leftovers
 * beside it go into one running count, and that count alone decides between exitDone and
 * exitProblemsFound. An archive that does not unpack whole ends the check before any installed
 * file is looked at.
 */
#include "cli/PackageVerification.h"
#include "cli/UnpackedPackage.h"
#include "impulse/QEL_ImpulseFile.h"
#include "contents/PackageFileNames.h"
#include "platform/DurableFiles.h"

#include <cstring>
#include <ostream>

namespace
{
    // Bit for bit: the installed file's samples are the package's own, only
    // its header (presets, path) may differ.
    bool haveEqualSamples (const QEL_ImpulseFile& a, const QEL_ImpulseFile& b)
    {
        // Two files without samples count as equal; samples on one side only are a difference.
        // Past this check both pointers can be dereferenced.
        if (a.samples == nullptr || b.samples == nullptr)
            return a.samples == b.samples;

        auto channels = a.samples->getNumChannels(), length = a.samples->getNumSamples();

        if (channels != b.samples->getNumChannels() || length != b.samples->getNumSamples())
            return false;

        // The equal lengths checked above keep memcmp inside both buffers. Comparing bytes rather
        // than floats makes 0.0 and -0.0 differ and lets a NaN match its own copy.
        for (int channel = 0; channel < channels; ++channel)
            if (std::memcmp (a.samples->getReadPointer (channel), b.samples->getReadPointer (channel), sizeof (float) * (size_t) length) != 0)
                return false;

        return true;
    }

    /** What is wrong with one installed package file; empty when nothing is. */
    StringArray checkPackageFile (const File& installed, const File& packaged, StringArray& userPresets)
    {
        // Each early return gives a single problem and leaves userPresets untouched, since nothing
        // can be compared until both files have loaded.
        if (installed.isDirectory())
            return { "a folder is in its place" };

        if (! installed.existsAsFile())
            return { "missing" };

        QEL_ImpulseFile installedDocument, packageDocument;

        if (! installedDocument.load (installed.getFullPathName()))
            return { "does not read as an impulse file" };

        if (! packageDocument.load (packaged.getFullPathName()))
            return { "the package's own copy does not read" };

        StringArray problems;

        if (! haveEqualSamples (installedDocument, packageDocument))
            problems.add ("its samples differ from the package's");

        auto installedNames = installedDocument.getPresetNames();
        auto factoryNames = packageDocument.getPresetNames();

        // Names are matched with case: if the package has "Hall" and the installed file has
        // "hall", "Hall" is reported missing and "hall" is listed as the user's.
        for (auto& name : factoryNames)
            if (! installedNames.contains (name))
                problems.add ("factory preset " + name.quoted() + " is missing");

        for (auto& name : installedNames)
            if (! factoryNames.contains (name))
                userPresets.add (name);

        return problems;
    }

    // For A.qel this looks for A.qelx and A.qel.setup_backupfile, and for the temporaries of all
    // three names.
    Array<File> findLeftovers (const File& installed)
    {
        auto backup = installed.getSiblingFile (installed.getFileName() + ".setup_backupfile");
        auto packageFile = installed.withFileExtension ("qelx");
        Array<File> leftovers;

        for (auto& file : { installed, packageFile, backup })
        {
            // The installed file belongs here, so only its temporaries are leftovers.
            if (file != installed && file.exists())
                leftovers.add (file);

            leftovers.addArray (findLeftoverTemporaries (file));
        }

        return leftovers;
    }

    void printLine (std::ostream& out, const String& text)
    {
        out << text.toStdString() << '\n';
    }
}

ExitStatus reportVerification (const File& directory, const File& dataArchive, std::ostream& out)
{
    UnpackedPackage package (dataArchive);

    if (! package.isComplete())
    {
        printLine (out, "Can't read the package data " + dataArchive.getFullPathName());
        return exitStepFailed;
    }

    printLine (out, "Verifying the package in " + directory.getFullPathName());
    int problemCount = 0;

    for (auto& fileName : getPackageFileNames())
    {
        auto installed = directory.getChildFile (fileName);
        StringArray userPresets;
        auto problems = checkPackageFile (installed, package.getPackageFile (fileName), userPresets);

        if (problems.isEmpty())
            printLine (out, "ok: " + fileName + " (" + (userPresets.isEmpty() ? String ("no user presets")
                                                                               : "user presets: " + userPresets.joinIntoString (", ")) + ")");

        for (auto& problem : problems)
            printLine (out, "problem: " + fileName + ": " + problem);

        problemCount += problems.size();

        // Without the directory every file is already reported missing, so no leftovers are
        // searched for.
        if (directory.isDirectory())
        {
            for (auto& leftover : findLeftovers (installed))
            {
                printLine (out, "problem: leftover of an interrupted installation: " + leftover.getFullPathName());
                // A file printed as ok can still raise the count here.
                ++problemCount;
            }
        }
    }

    printLine (out, problemCount == 0 ? "All " + String (getPackageFileNames().size()) + " package files are installed and whole."
                                      : String (problemCount) + (problemCount == 1 ? " problem" : " problems") + " found.");
    return problemCount == 0 ? exitDone : exitProblemsFound;
}
