#include "support/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qeltest
{
    int runInChild (const std::function<int()>& body)
    {
        auto pid = fork();

        if (pid == 0)
            _exit (body() & 0xff);

        if (pid < 0)
            return -1;

        int status = 0;
        while (waitpid (pid, &status, 0) < 0) {}
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    bool runningAsRoot()
    {
        return geteuid() == 0;
    }

    bool dropPrivileges()
    {
        return setgid (65534) == 0 && setuid (65534) == 0 && geteuid() == 65534;
    }
}
