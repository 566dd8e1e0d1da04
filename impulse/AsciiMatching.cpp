#include "impulse/AsciiMatching.h"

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
