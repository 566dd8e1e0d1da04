#pragma once

#include "platform/JuceHeader.h"
#include <optional>

/** Numbers in impulse files are decimal text. */

/** A text made only of the digits 0 to 9, as block records carry them. An
    empty text counts as 0. Null for any other character, and for a value
    above the largest signed 32-bit number. */
std::optional<int> parseDigitsOnly (const String& text) noexcept;

/** Leading white space, an optional sign and the leading digits, as header
    attributes and version 2.0 records are read; 0 without digits. The value
    saturates far beyond the 32-bit range instead of overflowing, so callers
    can tell an out-of-range number from a good one. */
int64 parseLeadingInteger (const String& text) noexcept;

/** A value with up to 20 significant digits, without trailing zeros or a
    trailing decimal point: 44100 gives "44100", 44100.5 gives "44100.5". */
String decimalText (double value);
