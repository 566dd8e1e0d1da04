// expandHeaderText on any text, and the round trip of compressHeaderText.
// The first byte picks which; the rest is the text. The text comes from an XML
// attribute in an impulse file, so it is valid UTF-8: the framework's String
// assumes that (and the reader must see to it before parsing), so other
// inputs are passed over here.

#include "FuzzSupport.h"
#include "impulse/HeaderText.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    if (! qelfuzz::isCleanUtf8 (reinterpret_cast<const char*> (data + 1), size - 1))
        return 0;

    auto text = String::fromUTF8 (reinterpret_cast<const char*> (data + 1), (int) size - 1);

    if (data[0] & 1)
    {
        auto expanded = expandHeaderText (text);

        if (! text.startsWith ("abe6f4214") && expanded.isNotEmpty())
            qelfuzz::fail ("a text without the marker expanded to something");
    }
    else if (auto back = expandHeaderText (compressHeaderText (text)); back != text)
    {
        int same = 0;
        while (same < text.length() && text[same] == back[same])
            ++same;

        qelfuzz::fail ("compressHeaderText did not round-trip: " + String (text.length()) + " characters in, "
                       + String (back.length()) + " out, first difference at " + String (same) + " (U+"
                       + String::toHexString ((int) text[same]) + ", " + String (text.getNumBytesAsUTF8()) + " bytes)");
    }

    return 0;
}
