/*
 * Asks fontconfig which installed family can stand in for the characters a given family lacks. The
 * text is first reduced to the set that the family's own best match cannot draw; that set then
 * becomes a second query, whose answer counts only if it covers the whole set. Without such a font
 * the result is an empty string.
 */
#include "ui/FontCoverage.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace
{
    using PatternPtr = std::unique_ptr<FcPattern, void (*) (FcPattern*)>;
    using CharSetPtr = std::unique_ptr<FcCharSet, void (*) (FcCharSet*)>;

    /** The best installed match for `pattern`, its defaults filled in. */
    PatternPtr bestMatch (FcPattern* pattern)
    {
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);
        FcResult result = FcResultNoMatch;
        return { FcFontMatch (nullptr, pattern, &result), FcPatternDestroy };
    }

    // The set still belongs to `font`: it must not be destroyed, and it is good only while that
    // pattern lives.
    FcCharSet* charSetOf (FcPattern* font)
    {
        FcCharSet* charSet = nullptr;
        return FcPatternGetCharSet (font, FC_CHARSET, 0, &charSet) == FcResultMatch ? charSet : nullptr;
    }
}

std::string FontCoverage::fallbackFamilyFor (const std::string& family, const std::u32string& text)
{
    if (FcInit() == FcFalse)
        return {};

    PatternPtr wanted (FcNameParse (reinterpret_cast<const FcChar8*> (family.c_str())), FcPatternDestroy);
    if (wanted == nullptr)
        return {};

    auto primary = bestMatch (wanted.get());
    auto* covered = primary != nullptr ? charSetOf (primary.get()) : nullptr;

    CharSetPtr missing (FcCharSetCreate(), FcCharSetDestroy);
    // Spaces and control characters need no glyph; when no coverage is known, every other
    // character counts as missing.
    for (auto c : text)
        if (c > U' ' && (covered == nullptr || FcCharSetHasChar (covered, c) == FcFalse))
            FcCharSetAddChar (missing.get(), c);

    if (FcCharSetCount (missing.get()) == 0)
        return {};

    PatternPtr query (FcPatternCreate(), FcPatternDestroy);
    FcPatternAddCharSet (query.get(), FC_CHARSET, missing.get());
    FcPatternAddString (query.get(), FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
    auto fallback = bestMatch (query.get());
    if (fallback == nullptr)
        return {};

    auto* fallbackCovers = charSetOf (fallback.get());
    FcChar8* name = nullptr;
    // A match is only the nearest font, so one that has just some of the missing characters is
    // refused here.
    if (fallbackCovers == nullptr || FcCharSetIsSubset (missing.get(), fallbackCovers) == FcFalse
         || FcPatternGetString (fallback.get(), FC_FAMILY, 0, &name) != FcResultMatch)
        return {};

    return reinterpret_cast<const char*> (name);
}
