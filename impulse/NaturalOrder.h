#pragma once

#include "platform/JuceHeader.h"

#include <cstddef>

/** The order of String::compareNatural (case ignored as it ignores it), in
    time linear in the two texts. The framework compares a run of digits
    that both texts share again from each of its digits, which costs the
    square of the run.

    characterSteps, when given, is increased by the number of characters the
    comparison looks at. */
int compareNaturally (const String& first, const String& second, size_t* characterSteps = nullptr) noexcept;
