#pragma once

#include "platform/JuceHeader.h"

/** Adds text and a line feed at the end of the status log, leaving the text
    already there as it is: the editor lays out and repaints only what is new,
    so a line costs the same at the end of a long run as at its start. The
    text lands as given, CR LF included, whatever the user has selected, and
    the caret ends after it, so the newest line scrolls into view. */
void appendStatusLogLine (TextEditor& log, const String& text);
