#pragma once

#include "platform/JuceHeader.h"

/** What a failed file operation tells the user beyond its own line: the
    system's reason for `errorNumber` and what to do about it, as
    ": <reason>. <hint>" to follow the line's path; empty for 0, when the
    system gave no reason. */
String describeFailureReason (int errorNumber);

/** `line` followed by the reason of the latest failed durable file operation
    (getLastFileError), when there is one. */
String withFailureReason (const String& line);

/** What stands at `file` when it is neither a file nor a folder (a named
    pipe, a device, a socket), as ": <file> is <what>. <hint>"; empty for a
    file, a folder or nothing. Looked at without opening it: opening a named
    pipe waits for a writer that may never come. */
String describeSpecialFile (const File& file);
