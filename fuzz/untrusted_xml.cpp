// UntrustedText::parseXml on any bytes, as the readers hand it text from a
// file: whatever it lets through, the framework's XmlDocument must survive.

#include "FuzzSupport.h"
#include "platform/UntrustedText.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As InputStream::readString makes it: the bytes up to the first zero, unchecked.
    auto* text = reinterpret_cast<const char*> (data);
    auto parsed = UntrustedText::parseXml (String::fromUTF8 (text, (int) strnlen (text, size)));

    if (parsed != nullptr)
        (void) parsed->toString();

    return 0;
}
