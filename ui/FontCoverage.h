#pragma once

// Kept apart from the framework's headers.

#include <string>

namespace FontCoverage
{
    /** The family of an installed font that has a glyph for every character of
        `text` that the font family `family` lacks, as fontconfig finds it;
        empty when `family` draws all of `text` or no installed font draws
        what it lacks. */
    std::string fallbackFamilyFor (const std::string& family, const std::u32string& text);
}
