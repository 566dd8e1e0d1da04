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
    /*  Bounds on what XmlDocument is given, each far beyond what the plug-in
        writes (a header of 10,000 presets of 4 KB data each has about 10,000
        elements, 20,000 attributes, a dozen names, nesting of 3 levels and
        values of a few KB), so that parsing takes time linear in the text
        and the document stays a small multiple of it in memory. */

    /** The deepest element nesting: the parser recurses per level, and
        about 25,000 levels exhaust an 8 MB stack. */
    constexpr int maxXmlNesting = 2048;

    /** Elements, text elements included. */
    constexpr int64 maxXmlElements = 1 << 18;

    constexpr int64 maxXmlAttributesPerElement = 64;
    constexpr int64 maxXmlAttributes = 1 << 19;

    /** Different element and attribute names: the framework keeps every name
        in a sorted pool, each new name moved into place. */
    constexpr int64 maxXmlNames = 10000;

    /** The bytes of one quoted value as the text holds it. The largest is
        an impulse file's compressed header text: a header of 64 MiB that
        does not compress takes 86 MiB. */
    constexpr int64 maxXmlValueBytes = 128 << 20;

    /** Entity and character references in one quoted value, and in all. */
    constexpr int64 maxXmlReferencesPerValue = 1 << 22;
    constexpr int64 maxXmlReferences = 1 << 23;

    /** True when the bytes up to `numBytes` or the first zero byte are UTF-8 that
        the framework's String can walk safely. */
    bool isValidUtf8 (const char* data, size_t numBytes);

    /** `text` itself when it is valid UTF-8, else a copy in which every byte that
        does not belong to a valid sequence is replaced by U+FFFD. */
    String toValidUtf8 (const String& text);

    /** The same for the bytes up to `numBytes` or the first zero byte, which
        need not be valid UTF-8. */
    String toValidUtf8 (const char* data, size_t numBytes);

    /** True when parseXml takes the text: valid UTF-8 that passes a strict
        lexical scan, so well-formed up to the end of its root element (a
        byte-order mark allowed), within the bounds above, with no instruction
        inside the root, no attribute repeated in an element, and at most a
        DOCTYPE without an internal subset and without a SYSTEM file. */
    bool isSafeXml (const char* utf8, size_t numBytes);

    /** The document element of `text` as XmlDocument parses it, or null when the
        text is not XML or not safe to parse (see isSafeXml). Invalid UTF-8 is
        repaired first (see toValidUtf8). A character reference to a code that
        is no character (a surrogate, beyond U+10FFFF) reads as U+FFFD. */
    std::unique_ptr<XmlElement> parseXml (const String& text);

    /** The same; when the text passes one of the bounds above, boundPassed
        says which (as "more than 1048576 elements"), else it is empty. */
    std::unique_ptr<XmlElement> parseXml (const String& text, String& boundPassed);
}
