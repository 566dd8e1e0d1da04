#pragma once

#include "platform/JuceHeader.h"

#include <memory>

/*  Text read from a file may be damaged or crafted, and the framework trusts
    its text:

    - String keeps whatever bytes it is given (InputStream::readString,
      String::fromUTF8), and its character iteration steps by the lead byte
      without looking, so invalid UTF-8 makes later operations read past the
      end of the text;
    - XmlDocument descends recursively (very deep nesting exhausts the stack),
      expands entities of an internal DTD recursively and without a bound,
      reads a file that a DOCTYPE names, and on malformed text takes recovery
      paths that can loop for ever ("<a><?x?>text</a>") or read past the end.

    Such text passes through here first. The bounds are far beyond any file of
    this system or of the plug-in: their documents nest a handful of levels
    and never carry a DTD.
*/
namespace UntrustedText
{
    /** The deepest element nesting that XmlDocument is given. */
    constexpr int maxXmlNesting = 256;

    /** True when the bytes up to `numBytes` or the first zero byte are UTF-8 that
        the framework's String can walk safely. */
    bool isValidUtf8 (const char* data, size_t numBytes);

    /** `text` itself when it is valid UTF-8, else a copy in which every byte that
        does not belong to a valid sequence is replaced by U+FFFD. */
    String toValidUtf8 (const String& text);

    /** The same for the bytes up to `numBytes` or the first zero byte, which
        need not be valid UTF-8. */
    String toValidUtf8 (const char* data, size_t numBytes);

    /** True when XmlDocument can take the text as it stands without harm: valid
        UTF-8 that passes a strict lexical scan, so well-formed up to the end of
        its root element, with elements nested no deeper than maxXmlNesting, no
        instruction inside the root, and at most a DOCTYPE without an internal
        subset and without a SYSTEM file. */
    bool isSafeXml (const char* utf8, size_t numBytes);

    /** The document element of `text` as XmlDocument parses it, or null when the
        text is not XML or not safe to parse (see isSafeXml). Invalid UTF-8 is
        repaired first (see toValidUtf8). */
    std::unique_ptr<XmlElement> parseXml (const String& text);
}
