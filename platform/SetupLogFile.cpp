#include "platform/SetupLogFile.h"
#include "platform/DiskSync.h"

#include <QelProductInfo.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QelProductInfo.h>

File getSetupLogFile()
{
   #if JUCE_MAC
    auto logFolder = FileLogger::getSystemLogFileFolder();
   #else
    // A relative $XDG_STATE_HOME is invalid and ignored, as the base directory rules say.
    auto stateHome = SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    auto logFolder = File::isAbsolutePath (stateHome) ? File (stateHome) : File ("~/.local/state");
   #endif

    return logFolder.getChildFile (QelProductInfo::productName).getChildFile ("setup.log");
}

SetupLogFile::SetupLogFile (const File& file, const String& headerLine)
{
    if (file.getParentDirectory().createDirectory().failed())
        return;

    // O_APPEND puts every write at the file's end as it is then, whoever else
    // appends meanwhile.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return;

    struct stat status;
    auto hasEarlierRuns = ::fstat (descriptor, &status) == 0 && status.st_size > 0;

    // The separating empty line and the header in one write, so that another
    // run's line can't come between them.
    write ((hasEarlierRuns ? "\n" : "") + headerLine + "\n");
}

SetupLogFile::~SetupLogFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

void SetupLogFile::addLine (const String& text)
{
    write (text + "\n");
}

void SetupLogFile::sync()
{
    if (descriptor >= 0)
        syncToDisk (descriptor);
}

void SetupLogFile::write (const String& text)
{
    if (descriptor < 0)
        return;

    const auto* bytes = text.toRawUTF8();
    auto remaining = text.getNumBytesAsUTF8();

    // A regular file takes the whole line in one call; only a full disk or a
    // signal cuts it short, and the rest then follows.
    while (remaining > 0)
    {
        auto written = ::write (descriptor, bytes, remaining);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return;

        bytes += written;
        remaining -= (size_t) written;
    }
}
