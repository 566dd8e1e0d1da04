#include "platform/SetupLogFile.h"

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

    auto hasEarlierRuns = file.getSize() > 0;
    stream = std::make_unique<FileOutputStream> (file);

    if (stream->failedToOpen())
    {
        stream.reset();
        return;
    }

    if (hasEarlierRuns)
        addLine ({});

    addLine (headerLine);
}

SetupLogFile::~SetupLogFile() = default;

void SetupLogFile::addLine (const String& text)
{
    if (stream == nullptr)
        return;

    // Out of the process at once: a crash or a kill then loses no line.
    *stream << text << "\n";
    stream->flush();
}
