/*
 * Holds compareNaturally to the order of the framework's String::compareNatural, which serves as
 * the reference. The same helper compares hand-picked pairs and then random ones, in both
 * directions. A last test counts steps instead, to keep the cost of long digit runs in proportion
 * to their length.
 */
#include "impulse/NaturalOrder.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    // Reduces a result to -1, 0 or 1, since the two functions need to agree on the direction and
    // not on the size of the number.
    int sign (int value)
    {
        return (value > 0) - (value < 0);
    }

    // The swapped pair is compared with the framework too, and not assumed to be the negative of
    // the first result.
    void expectSameOrderAsTheFramework (const String& a, const String& b)
    {
        EXPECT_EQ (sign (compareNaturally (a, b)), sign (a.compareNatural (b))) << a << " | " << b;
        EXPECT_EQ (sign (compareNaturally (b, a)), sign (b.compareNatural (a))) << b << " | " << a;
    }
}

TEST (NaturalOrder, AgreesWithTheFrameworkOnTrickyPairs)
{
    // Bytes above 7f are UTF-8: c3 a9 and c3 89 are one accented letter in both cases, d9 a3 is a
    // digit outside ASCII. Where a digit follows such a byte the literal is split, or the digit
    // would become part of the hex escape.
    const char* const pairs[][2] = {
        { "", "" },
        { "", "a" },
        { "", "0" },
        { "", " " },
        { "a", "A" },
        { "a", "B" },
        { "A", "b" },
        { "_", "a" },
        { "-", "_" },
        { "2", "10" },
        { "10", "9" },
        { "123", "123" },
        { "123", "124" },
        { "124", "13" },
        { "007", "7" },
        { "007", "07" },
        { "0", "00" },
        { "01", "1" },
        { "010", "01" },
        { "1.05", "1.5" },
        { "1.5", "1.10" },
        { "x0a", "x00" },
        { "x01b", "x01a" },
        { "a1b2", "a1b10" },
        { "a12b", "a12c" },
        { "a12b3", "a12b03" },
        { "112", "1120" },
        { "12 3", "12 4" },
        { "a b", "ab" },
        { "a  b", "a b" },
        { " a", "a" },
        { "  a", " b" },
        { "a ", "a" },
        { "a\tb", "a b" },
        { "a\nb", "a1" },
        { "1 ", "1" },
        { "1a", "1 a" },
        { "99a", "099a" },
        { "1099", "10100" },
        { "x123y456", "x123y0456" },
        { "\xc3\xa9", "e" },
        { "\xc3\xa9", "\xc3\x89" },
        { "\xc3\xa9"
          "1",
          "\xc3\xa9"
          "01" },
        { "\xd9\xa3", "3" },
        { "1\xd9\xa3", "12" },
        { "Preset 2", "preset 10" },
    };

    for (auto& pair : pairs)
        expectSameOrderAsTheFramework (CharPointer_UTF8 (pair[0]), CharPointer_UTF8 (pair[1]));
}

TEST (NaturalOrder, AgreesWithTheFrameworkOnRandomNames)
{
    // Few characters, so that pairs share digit runs, spaces and letters of
    // both cases often.
    const char* const pieces[] = { "0", "0", "1", "1", "9", "a", "A", "b", " ", "\t", "-", "_", ".", "\xc3\xa9", "\xc3\x89", "\xd9\xa3" };
    // A fixed seed, so a failing pair comes up again on the next run.
    std::mt19937 random (20261221);
    // The upper bound is included, hence the - 1.
    std::uniform_int_distribution<size_t> piece (0, std::size (pieces) - 1);
    std::uniform_int_distribution<int> length (0, 10);

    // Returns start followed by 0 to 10 random pieces.
    auto name = [&] (const String& start) {
        String text (start);

        for (int n = length (random); --n >= 0;)
            text << String (CharPointer_UTF8 (pieces[piece (random)]));

        return text;
    };

    for (int i = 0; i < 100000; ++i)
    {
        auto start = name ({});
        // Both names begin with the same random text, so the comparison often has to get past an
        // equal part first.
        expectSameOrderAsTheFramework (name (start), name (start));

        // Stops at the first pair that differs, instead of printing up to 100000 failures.
        if (HasFailure())
            break;
    }
}

TEST (NaturalOrder, LooksAtEachCharacterOfLongEqualDigitRunsAFewTimes)
{
    const auto run = String::repeatedString ("1", 50000);
    // Each pair is equal up to its last character, which forces a walk through the whole run:
    // plain, after a leading zero, and as two runs with a space between.
    const String pairs[][2] = {
        { run + "a", run + "b" },
        { "0" + run + "a", "0" + run + "b" },
        { run + " " + run + "x", run + " " + run + "y" },
    };

    for (auto& pair : pairs)
    {
        size_t steps = 0;
        EXPECT_LT (compareNaturally (pair[0], pair[1], &steps), 0);
        // For the first pair the limit is 4 * 50001 = 200004 steps. Scanning the rest of the run
        // again at each digit would take over a billion.
        EXPECT_LT (steps, 4 * (size_t) pair[0].length()) << pair[0].length();
    }
}
