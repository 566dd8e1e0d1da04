#pragma once

#include "platform/JuceHeader.h"

/** Names in impulse files (element names, block tags and types, preset names)
    are matched ignoring the case of ASCII letters only; every other byte,
    including those of non-ASCII letters, must match exactly. The framework's
    own case-insensitive comparisons fold non-ASCII letters too. */
bool equalsIgnoringAsciiCase (StringRef first, StringRef second) noexcept;

/** True when the element's tag name equals name, ASCII case ignored. */
bool hasNameIgnoringAsciiCase (const XmlElement& element, StringRef name) noexcept;

/** The first child of parent named name (ASCII case ignored), or null. */
XmlElement* findChildIgnoringAsciiCase (const XmlElement& parent, StringRef name) noexcept;

/** True when names holds name, ASCII case ignored. */
bool containsIgnoringAsciiCase (const StringArray& names, StringRef name) noexcept;

/** name with its ASCII letters in lower case: the same text for all names
    that equalsIgnoringAsciiCase takes as equal, so that they can be looked
    up in a hashed set or map. */
String foldAsciiCase (const String& name);
