#include "support/FileContent.h"

namespace qeltest
{
    MemoryBlock fileBytes (const File& file)
    {
        MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
}
