#pragma once

#include "install/InstallReporter.h"

#include <utility>
#include <vector>

namespace qeltest
{
    /** Keeps what an installation reports: the log as the panel's status log
        would hold it (one line feed after every line, failures included), the
        failures alone in order, and each package file started (k of n). */
    class RecordingReporter : public InstallReporter
    {
    public:
        void logLine (const String& text) override                  { log << text << "\n"; }
        void logFailure (const String& text) override               { log << text << "\n"; failures.push_back (text); }
        void startPackageFile (int index, int count) override       { packageFiles.emplace_back (index, count); }

        String log;
        std::vector<String> failures;
        std::vector<std::pair<int, int>> packageFiles;
    };
}
