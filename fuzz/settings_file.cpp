// The plug-in's settings file as the program opens it (openSettingsFile, with
// HOME pointed at a scratch folder), read from arbitrary bytes. Besides not
// crashing, every pair read must survive a write and a second read, as long
// as what was read is valid UTF-8 (the framework keeps the bytes of a damaged
// name or value as they are, and they need not read back the same).

#include "FuzzSupport.h"
#include "install/SettingsFile.h"

#include <map>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    setenv ("HOME", qelfuzz::scratchFolder().getFullPathName().toRawUTF8(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto file = getSettingsFileLocation();
    qelfuzz::writeInput (file, data, size);

    StringPairArray expected (true);
    {
        auto settings = openSettingsFile();
        expected = settings->getAllProperties();

        for (auto* texts : { &expected.getAllKeys(), &expected.getAllValues() })
            for (auto& text : *texts)
                if (! qelfuzz::isCleanUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8())))
                    return 0;

        (void) settings->getValue ("DEFAULT_IMPULSE_PATH", "fallback");

        settings->setValue ("DEFAULT_IMPULSE_PATH", "/fuzz/choice");
        expected.set ("DEFAULT_IMPULSE_PATH", "/fuzz/choice");
    }

    auto reread = openSettingsFile();
    auto& pairs = reread->getAllProperties();

    // The object holds the pairs sorted by name (the file keeps its order).
    auto byName = [] (const StringPairArray& p)
    {
        std::map<String, String> sorted;
        for (int i = 0; i < p.size(); ++i)
            sorted.emplace (p.getAllKeys()[i], p.getAllValues()[i]);
        return sorted;
    };

    if (pairs.size() != expected.size() || byName (pairs) != byName (expected))
        qelfuzz::fail ("the pairs read back differ from those written (" + String (pairs.size()) + " of "
                       + String (expected.size()) + ")");

    // An input that did not read in full is kept beside the file; the
    // scratch folder must not fill with them.
    for (auto& kept : file.getParentDirectory().findChildFiles (File::findFiles, false, file.getFileName() + ".unreadable-*"))
        kept.deleteFile();

    return 0;
}
