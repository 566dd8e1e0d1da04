#pragma once

#include <functional>

namespace qeltest
{
    /** Runs body in a forked child and returns its result as the child's
        exit code (0 to 255), or -1 when the child did not exit normally.
        For what must not touch the test process: resource limits, dropped
        privileges. */
    int runInChild (const std::function<int()>& body);

    bool runningAsRoot();

    /** Makes the child an unprivileged user (nobody); false when that failed. */
    bool dropPrivileges();
}
