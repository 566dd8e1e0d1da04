#pragma once

#include "platform/JuceHeader.h"

/** The compressed text form of an impulse file's header document: the marker
    "abe6f4214", then the zlib stream of the text and its zero byte in the
    framework's 6-bit MemoryBlock encoding. */
String compressHeaderText (const String& text);

/** The bytes of the framework's 6-bit text "count.data", as
    MemoryBlock::fromBase64Encoding gives them, except that a count it would
    misread (a sign, or more bytes than the data characters carry) is brought
    back to what the data holds, so damaged text never asks for a huge or
    negative buffer. */
MemoryBlock decodeHeaderBytes (const String& encoded);

/** Turns a compressed header text back into the header document text.
    Empty when the marker is missing; empty or cut short when damaged. */
String expandHeaderText (const String& text);

/** The same; when the text inflates beyond the most a header may hold
    (64 MiB), boundPassed says so, else it is empty. */
String expandHeaderText (const String& text, String& boundPassed);
