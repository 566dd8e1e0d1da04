/*
 * Reads files and folder listings back from disk and writes test files straight through the
 * operating system, with helpers that share no state.
 */
#include "support/FileContent.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qeltest
{
    MemoryBlock fileBytes (const File& file)
    {
        MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    StringArray namesIn (const File& folder, const StringArray& except)
    {
        StringArray names;

        for (const auto& entry : RangedDirectoryIterator (folder, false, "*", File::findFilesAndDirectories))
            if (! except.contains (entry.getFile().getFileName()))
                names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    int writeWithSystemCalls (const File& file, size_t size)
    {
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return errno;

        std::vector<char> data (size, 'x');
        size_t done = 0;
        int error = 0;

        while (done < size)
        {
            // One call may take fewer bytes than asked, so the loop carries on from done: with 10
            // bytes to write and 4 taken, the next call offers 6 from offset 4.
            auto n = ::write (fd, data.data() + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) { error = errno; break; }
            done += (size_t) n;
        }

        // Closing can report a failure too, but the first error is kept.
        if (::close (fd) != 0 && error == 0)
            error = errno;
        return error;
    }
}
