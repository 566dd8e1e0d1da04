/*
 * Turns a failed file operation into text that is appended to the caller's own line. An error
 * number becomes the system's wording plus a hint chosen by that number, and withFailureReason
 * takes the number from getLastFileError. Obstacles such as named pipes are recognised separately,
 * from what stands at the path and not from an error. Each description is either empty or starts
 * with a colon, so it can be appended unchecked.
 */
#include "install/FailureReason.h"
#include "platform/DurableFiles.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace
{
    String hintFor (int errorNumber)
    {
        switch (errorNumber)
        {
            case EACCES:
            case EPERM:     return "Choose a folder you can write to.";
            case EROFS:     return "Choose a folder on a volume that is not read-only.";
            // Also what a volume out of file entries (inodes) says.
            case ENOSPC:    return "Free some space or choose another folder.";
            // A quota limits the user, so the volume itself may still have room.
            case EDQUOT:    return "Free some of your space or choose another folder.";
            case EFBIG:     return "The system limits the size of your files: choose another folder or lift the limit.";
            case EIO:       return "The disk may be failing: copy your files elsewhere and check the disk.";
            case EISDIR:    return "A folder stands where a file must go: move it away and try again.";
            case EEXIST:    return "Something of that name is in the way: choose another folder.";
            case ENOTDIR:   return "A file stands where a folder must go: move it away and try again.";
            case EBUSY:
            case ETXTBSY:   return "Close all other audio applications and try the installation again.";
            default:        return "Try the installation again, or choose another folder.";
        }
    }
}

String describeFailureReason (int errorNumber)
{
    if (errorNumber == 0)
        return {};

    return ": " + String (std::strerror (errorNumber)) + ". " + hintFor (errorNumber);
}

String withFailureReason (const String& line)
{
    // Call this before any further durable file operation, whose failure would replace the stored
    // error.
    return line + describeFailureReason (getLastFileError());
}

String describeSpecialFile (const File& file)
{
    struct stat status;

    // stat follows symbolic links, so a link is judged by its destination; a dangling link fails
    // here like a missing path and gives an empty text.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || S_ISREG (status.st_mode) || S_ISDIR (status.st_mode))
        return {};

    auto what = S_ISFIFO (status.st_mode)                              ? "a named pipe (FIFO)"
              : S_ISSOCK (status.st_mode)                              ? "a socket"
              : S_ISCHR (status.st_mode) || S_ISBLK (status.st_mode)   ? "a device"
                                                                       : "no regular file";

    return ": " + file.getFullPathName() + " is " + what + ", not a file. Move it away and try again.";
}
