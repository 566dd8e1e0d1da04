#include "impulse/NaturalOrder.h"

namespace
{
    struct Steps
    {
        size_t* count;

        void add() noexcept
        {
            if (count != nullptr)
                ++*count;
        }
    };

    /** Two runs of digits compared. As numbers: the longer run is the
        greater, then the first digit that differs. As fractions (one run
        starts with a zero): the first digit that differs, or the run that
        ends first is the smaller. */
    int compareDigitRuns (String::CharPointerType s1, String::CharPointerType s2, bool asFractions, Steps& steps) noexcept
    {
        for (int bias = 0;;)
        {
            steps.add();
            auto c1 = s1.getAndAdvance();
            auto c2 = s2.getAndAdvance();
            bool isDigit1 = CharacterFunctions::isDigit (c1);
            bool isDigit2 = CharacterFunctions::isDigit (c2);

            if (! (isDigit1 || isDigit2))
                return bias;
            if (! isDigit1)
                return -1;
            if (! isDigit2)
                return 1;

            if (c1 != c2 && bias == 0)
            {
                bias = c1 < c2 ? -1 : 1;

                if (asFractions)
                    return bias;
            }
        }
    }
}

int compareNaturally (const String& first, const String& second, size_t* characterSteps) noexcept
{
    Steps steps { characterSteps };
    auto s1 = first.getCharPointer();
    auto s2 = second.getCharPointer();

    for (bool firstLoop = true;; firstLoop = false)
    {
        steps.add();
        const bool hasSpace1 = s1.isWhitespace();
        const bool hasSpace2 = s2.isWhitespace();

        if ((! firstLoop) && (hasSpace1 != hasSpace2))
        {
            if (s1.isEmpty())
                return -1;
            if (s2.isEmpty())
                return 1;

            return hasSpace2 ? 1 : -1;
        }

        for (; hasSpace1 && s1.isWhitespace(); ++s1)
            steps.add();
        for (; hasSpace2 && s2.isWhitespace(); ++s2)
            steps.add();

        if (s1.isDigit() && s2.isDigit())
        {
            auto result = compareDigitRuns (s1, s2, *s1 == '0' || *s2 == '0', steps);

            if (result != 0)
                return result;

            // The runs are the same digits: every comparison from a later
            // digit of them finds them equal too, so both go past them.
            while (s1.isDigit())
            {
                steps.add();
                ++s1;
                ++s2;
            }

            continue;
        }

        auto c1 = s1.getAndAdvance();
        auto c2 = s2.getAndAdvance();

        if (c1 != c2)
        {
            c1 = CharacterFunctions::toUpperCase (c1);
            c2 = CharacterFunctions::toUpperCase (c2);
        }

        if (c1 == c2)
        {
            if (c1 == 0)
                return 0;
        }
        else
        {
            const bool isAlphaNum1 = CharacterFunctions::isLetterOrDigit (c1);
            const bool isAlphaNum2 = CharacterFunctions::isLetterOrDigit (c2);

            if (isAlphaNum2 && ! isAlphaNum1)
                return -1;
            if (isAlphaNum1 && ! isAlphaNum2)
                return 1;

            return c1 < c2 ? -1 : 1;
        }
    }
}
