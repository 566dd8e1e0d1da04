/*
 * Matches and folds names byte by byte over their raw UTF-8. The element, child and list lookups
 * all rest on equalsIgnoringAsciiCase, which shares foldAscii with foldAsciiCase. Folded keys are
 * therefore equal exactly when the direct comparison says so.
 */
#include "impulse/AsciiMatching.h"

#include <algorithm>

namespace
{
    char foldAscii (char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c;
    }
}

bool equalsIgnoringAsciiCase (StringRef first, StringRef second) noexcept
{
    auto* a = first.text.getAddress();
    auto* b = second.text.getAddress();

    for (;; ++a, ++b)
    {
        if (foldAscii (*a) != foldAscii (*b))
            return false;

        // Both bytes match here, so a zero ends both texts; "ab" against "abc" has already failed
        // at zero against 'c'.
        if (*a == 0)
            return true;
    }
}

bool hasNameIgnoringAsciiCase (const XmlElement& element, StringRef name) noexcept
{
    return equalsIgnoringAsciiCase (element.getTagName(), name);
}

XmlElement* findChildIgnoringAsciiCase (const XmlElement& parent, StringRef name) noexcept
{
    for (auto* child : parent.getChildIterator())
        if (hasNameIgnoringAsciiCase (*child, name))
            return child;

    return nullptr;
}

bool containsIgnoringAsciiCase (const StringArray& names, StringRef name) noexcept
{
    for (auto& candidate : names)
        if (equalsIgnoringAsciiCase (candidate, name))
            return true;

    return false;
}

String foldAsciiCase (const String& name)
{
    auto* text = name.toRawUTF8();
    auto numBytes = name.getNumBytesAsUTF8();
    auto asciiUpper = [] (char c) { return c >= 'A' && c <= 'Z'; };

    // Without capitals the String itself is returned and no buffer is allocated.
    if (std::none_of (text, text + numBytes, asciiUpper))
        return name;

    HeapBlock<char> folded (numBytes + 1);

    // Includes i == numBytes, which copies the closing zero.
    for (size_t i = 0; i <= numBytes; ++i)
        folded[i] = foldAscii (text[i]);

    return String::fromUTF8 (folded, (int) numBytes);
}
