// An impulse file of arbitrary bytes read through QEL_ImpulseFile::load, as
// the per-file upgrade reads an old file. A file that loads must save again.

#include "FuzzSupport.h"
#include "impulse/QEL_ImpulseFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto file = qelfuzz::scratchFolder().getChildFile ("input.qel");
    qelfuzz::writeInput (file, data, size);

    QEL_ImpulseFile document;

    if (document.load (file.getFullPathName()))
    {
        (void) document.getPresetNames();

        auto saved = qelfuzz::scratchFolder().getChildFile ("saved.qel");
        saved.deleteFile();

        if (! document.save (saved.getFullPathName()))
            qelfuzz::fail ("a file that loaded could not be saved");
    }

    return 0;
}
