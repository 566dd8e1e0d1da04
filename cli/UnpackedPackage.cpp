/*
 * Unpacks the archive once, in the constructor, and renames each package file from .qelx to .qel;
 * the destructor removes the folder.
 */
#include "cli/UnpackedPackage.h"
#include "contents/PackageFileNames.h"
#include "platform/DurableFiles.h"
#include "platform/DurableZipArchive.h"

UnpackedPackage::UnpackedPackage (const File& dataArchive)
    : folder (File::getSpecialLocation (File::tempDirectory).getNonexistentChildFile ("qel-extra-package-", {}, false))
{
    // Either failure leaves complete false; the destructor still deletes whatever was unpacked.
    if (folder.createDirectory().failed() || DurableZipArchive (dataArchive).uncompressTo (folder).failed())
        return;

    // Under its installed name: the reader takes only .qel files for impulse files.
    auto names = getPackageFileNames();
    // all_of stops at the first failed move, so one missing file makes the package incomplete.
    complete = std::all_of (names.begin(), names.end(), [this] (auto& name)
    {
        return folder.getChildFile (name).withFileExtension ("qelx").moveFileTo (getPackageFile (name));
    });
}

UnpackedPackage::~UnpackedPackage()
{
    folder.deleteRecursively();
}

File UnpackedPackage::getPackageFile (const String& fileName) const
{
    return folder.getChildFile (fileName);
}
