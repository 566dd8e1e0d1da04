#include "ui/StatusLogText.h"

void appendStatusLogLine (TextEditor& log, const String& text)
{
    // Typing at the caret replaces the selection, and a multi-line editor
    // turns each CR LF it is given into LF: the caret goes to the end first,
    // and a CR and the LF after it go in apart.
    log.moveCaretToEnd();

    const auto line = text + "\n";
    int start = 0;

    for (auto lineFeed = line.indexOf ("\r\n"); lineFeed >= 0; lineFeed = line.indexOf (lineFeed + 2, "\r\n"))
    {
        log.insertTextAtCaret (line.substring (start, lineFeed + 1));
        start = lineFeed + 1;
    }

    log.insertTextAtCaret (line.substring (start));
}
