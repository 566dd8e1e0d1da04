/*
 * Decides whether a typed path can serve as the impulse directory. The path is trimmed first, must
 * then be absolute, and its last part is compared with the names in its parent folder after all
 * white space is taken out of both. Both the trimming and the comparison rest on the same isSpace
 * test, so they agree on what counts as white space. Nothing is created or changed on disk.
 */
#include "install/ImpulseDirectoryRule.h"

#include <algorithm>
#include <iterator>

namespace
{
    // The framework's test is the C library's, which in the program's locale
    // knows ASCII only; a pasted path brings no-break and other Unicode spaces,
    // and the invisible zero-width ones.
    bool isSpace (juce_wchar c) noexcept
    {
        static constexpr juce_wchar others[] { 0x0085, 0x00a0, 0x1680, 0x180e, 0x200b, 0x2028,
                                               0x2029, 0x202f, 0x205f, 0x2060, 0x3000, 0xfeff };

        if (c < 0x80)
            return CharacterFunctions::isWhitespace (c);

        return (c >= 0x2000 && c <= 0x200a) || std::find (std::begin (others), std::end (others), c) != std::end (others);
    }

    String withoutWhiteSpace (const String& name)
    {
        String kept;
        kept.preallocateBytes (name.getNumBytesAsUTF8());

        for (auto c : name)
            if (! isSpace (c))
                kept += c;

        return kept;
    }
}

String trimImpulsePath (const String& typedPath)
{
    auto start = typedPath.getCharPointer();

    while (! start.isEmpty() && isSpace (*start))
        ++start;

    auto end = start.findTerminatingNull();

    // For a path of white space alone, start is already at the terminator, so the loop ends at
    // once and the result is empty, which the absolute path check refuses.
    while (end != start && isSpace (*(end - 1)))
        --end;

    return String (start, end);
}

String whyNotImpulseDirectory (const String& typedPath)
{
    auto path = trimImpulsePath (typedPath);

    if (! File::isAbsolutePath (path))
        return "Please choose the folder for the impulse files (a full path).";

    auto directory = File (path);
    auto name = directory.getFileName();
    auto squeezed = withoutWhiteSpace (name);

    // The root folder has no last part to compare.
    if (name.isEmpty())
        return {};

    for (auto& entry : RangedDirectoryIterator (directory.getParentDirectory(), false, "*", File::findFilesAndDirectories))
    {
        auto sibling = entry.getFile().getFileName();

        // The first test skips the chosen folder itself where it already exists. Inner spaces are
        // dropped too, so "QELImpulses" beside "QEL Impulses" is also refused.
        if (sibling != name && withoutWhiteSpace (sibling) == squeezed)
            return "The folder name \"" + name + "\" differs from \"" + sibling + "\" beside it in "
                   + directory.getParentDirectory().getFullPathName()
                   + " only by spaces. Rename or remove one of them, then choose the folder again.";
    }

    return {};
}
