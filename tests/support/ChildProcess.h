#pragma once

#include <functional>

namespace qeltest
{
    /** Runs body in a child through the runner of FaultInjection.h and gives
        body's result as the child's exit code (0 to 255), or -1 when the child
        did not exit normally. Kept for the tests that still read their outcome
        from an exit code. */
    int runInChild (const std::function<int()>& body);

    // Defined beside the runner in FaultInjection.cpp.
    bool runningAsRoot();
    bool dropPrivileges();
}
