#pragma once

// Shared by the fuzz targets: a private scratch folder for the files a target
// writes, removed when the process ends. It lies in memory (/dev/shm) where
// there is such a folder: the targets sync what they write, and on a busy disk
// a sync can stall long enough to pass for a hang.

#include "platform/JuceHeader.h"

#include <cstdlib>
#include <cstring>

// libFuzzer's entry points, which each target defines.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace qelfuzz
{
    inline const File& scratchFolder()
    {
        // Never destroyed, so that it is still there for the exit handler.
        static const File& folder = *[]
        {
            File inMemory ("/dev/shm");
            auto parent = inMemory.isDirectory() && inMemory.hasWriteAccess() ? inMemory
                                                                             : File::getSpecialLocation (File::tempDirectory);
            auto* f = new File (parent.getNonexistentChildFile ("qel-fuzz-" + String (getpid()), "", false));
            f->createDirectory();
            std::atexit ([] { scratchFolder().deleteRecursively(); });
            return f;
        }();

        return folder;
    }

    inline void writeInput (const File& file, const uint8_t* data, size_t size)
    {
        file.getParentDirectory().createDirectory();

        // replaceWithData deletes the file for empty data; an empty file is an input too.
        FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        out.write (data, size);
    }

    /** True for UTF-8 that the framework's String keeps byte for byte: valid, and
        without the overlong forms it decodes differently on a second pass. */
    inline bool isCleanUtf8 (const char* data, size_t size)
    {
        if (! CharPointer_UTF8::isValidString (data, (int) size))
            return false;

        auto text = String::fromUTF8 (data, (int) size);
        auto length = strnlen (data, size);
        return text.getNumBytesAsUTF8() == length && std::memcmp (text.toRawUTF8(), data, length) == 0;
    }

    /** Stops the run with a message: a broken property counts as a finding. */
    [[noreturn]] inline void fail (const String& what)
    {
        fprintf (stderr, "FINDING: %s\n", what.toRawUTF8());
        std::abort();
    }
}
