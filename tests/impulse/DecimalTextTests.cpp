/*
 * Pins decimalText to twenty decimals, as 0.1 shows, with zeros at the end dropped.
 */
#include "impulse/DecimalText.h"

#include <gtest/gtest.h>

TEST (DecimalText, WritesSampleRatesWithoutTrailingZeros)
{
    EXPECT_EQ (decimalText (44100.0), "44100");
    EXPECT_EQ (decimalText (44100.5), "44100.5");
    EXPECT_EQ (decimalText (0.1), "0.10000000000000000555");
    EXPECT_EQ (decimalText (0.0), "0");
}
