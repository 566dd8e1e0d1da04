/*
 * Converts between decimal text and numbers: one parser rejects any stray character, while the
 * other stops at it and keeps the digits so far.
 */
#include "impulse/DecimalText.h"

#include <locale>
#include <sstream>

namespace
{
    constexpr int64 saturationLimit = (int64) 1 << 40;
}

std::optional<int> parseDigitsOnly (const String& text) noexcept
{
    int64 value = 0;

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        if (*c < '0' || *c > '9')
            return std::nullopt;

        value = value * 10 + (*c - '0');

        // Tested after each digit, so the next multiplication by ten starts from at most
        // 2147483647 and cannot overflow int64.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }

    return (int) value;
}

int64 parseLeadingInteger (const String& text) noexcept
{
    auto c = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*c == '-' || *c == '+')
        negative = (c.getAndAdvance() == '-');

    int64 value = 0;

    // The cap applies at each digit, so the product stays near ten times 2^40 however long the run
    // is.
    for (; *c >= '0' && *c <= '9'; ++c)
        value = jmin (saturationLimit, value * 10 + (int64) (*c - '0'));

    return negative ? -value : value;
}

String decimalText (double value)
{
    // The framework writes whole numbers as "44100.0"; the header never did.
    std::ostringstream text;
    // The global locale could bring in a decimal comma or digit grouping.
    text.imbue (std::locale::classic());
    text.precision (20);
    text << value;
    return text.str();
}
