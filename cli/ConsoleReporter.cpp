#include "cli/ConsoleReporter.h"
#include "contents/PackageFileNames.h"

#include <iostream>
#include <unistd.h>

namespace
{
    void printLine (std::ostream& out, const String& text)
    {
        // Flushed per line: whoever reads a pipe or an ssh session sees each
        // step as it happens.
        out << text.toStdString() << '\n' << std::flush;
    }
}

ConsoleReporter::ConsoleReporter()
    : progressShown (::isatty (STDERR_FILENO) == 1),
      outputOnTerminal (::isatty (STDOUT_FILENO) == 1)
{
}

ConsoleReporter::~ConsoleReporter()
{
    clearProgress();
}

void ConsoleReporter::logLine (const String& text)
{
    // The progress stays below the log when both share the terminal.
    if (outputOnTerminal)
        clearProgress();

    printLine (std::cout, text);

    if (outputOnTerminal)
        drawProgress();
}

void ConsoleReporter::logFailure (const String& text)
{
    logLine (text);
    clearProgress();
    printLine (std::cerr, text);
    drawProgress();
}

void ConsoleReporter::startPackageFile (int index, int count)
{
    if (! progressShown)
        return;

    progress = String (index - 1) + " of " + String (count) + " installed, now " + getPackageFileNames()[index - 1];
    clearProgress();
    drawProgress();
}

void ConsoleReporter::clearProgress()
{
    if (progressShown && progress.isNotEmpty())
        std::cerr << "\r\033[K" << std::flush;
}

void ConsoleReporter::drawProgress()
{
    if (progressShown && progress.isNotEmpty())
        std::cerr << progress.toStdString() << std::flush;
}
