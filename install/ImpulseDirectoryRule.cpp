#include "install/ImpulseDirectoryRule.h"

namespace
{
    String withoutWhiteSpace (const String& name)
    {
        String kept;
        kept.preallocateBytes (name.getNumBytesAsUTF8());

        for (auto c : name)
            if (! CharacterFunctions::isWhitespace (c))
                kept += c;

        return kept;
    }
}

String trimImpulsePath (const String& typedPath)
{
    return typedPath.trim();
}

String whyNotImpulseDirectory (const String& typedPath)
{
    auto path = trimImpulsePath (typedPath);

    if (! File::isAbsolutePath (path))
        return "Please choose the folder for the impulse files (a full path).";

    auto directory = File (path);
    auto name = directory.getFileName();
    auto squeezed = withoutWhiteSpace (name);

    if (name.isEmpty())
        return {};

    for (auto& entry : RangedDirectoryIterator (directory.getParentDirectory(), false, "*", File::findFilesAndDirectories))
    {
        auto sibling = entry.getFile().getFileName();

        if (sibling != name && withoutWhiteSpace (sibling) == squeezed)
            return "The folder name \"" + name + "\" differs from \"" + sibling + "\" beside it in "
                   + directory.getParentDirectory().getFullPathName()
                   + " only by spaces. Rename or remove one of them, then choose the folder again.";
    }

    return {};
}
