// qel_make_package: writes the package's data archive.
//
//   qel_make_package <archive>
//       synthesises the 24 impulses
//   qel_make_package --recordings <folder> <archive>
//       builds the package from the recordings in <folder>
//   qel_make_package --describe <archive> <picture.png>
//       measures the archive's rooms: prints their table (Markdown) and
//       draws their decay curves and reverberation times into the picture

#include "package/PackageMaker.h"
#include "package/PackageReport.h"

#include <iostream>

namespace
{
    int usage()
    {
        std::cerr << "usage: qel_make_package <archive>\n"
                     "       qel_make_package --recordings <folder> <archive>\n"
                     "       qel_make_package --describe <archive> <picture.png>\n";
        return 2;
    }

    File fileFromArgument (const char* argument)
    {
        return File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (argument));
    }
}

int main (int argc, char* argv[])
{
    Result result = Result::ok();
    File archive;

    if (argc == 2)
    {
        archive = fileFromArgument (argv[1]);
        result = PackageMaker::writeSynthesisedPackage (archive);
    }
    else if (argc == 4 && String (argv[1]) == "--recordings")
    {
        archive = fileFromArgument (argv[3]);
        result = PackageMaker::writePackageFromRecordings (fileFromArgument (argv[2]), archive);
    }
    else if (argc == 4 && String (argv[1]) == "--describe")
    {
        String table;
        auto picture = fileFromArgument (argv[3]);
        result = PackageReport::describe (fileFromArgument (argv[2]), picture, table);

        if (result.wasOk())
        {
            std::cout << table << "Drew " << picture.getFullPathName() << std::endl;
            return 0;
        }
    }
    else
    {
        return usage();
    }

    if (result.failed())
    {
        std::cerr << "qel_make_package: " << result.getErrorMessage() << std::endl;
        return 1;
    }

    std::cout << "Wrote " << archive.getFullPathName() << " (" << archive.getSize() << " bytes)" << std::endl;
    return 0;
}
