/*
 * Turns a body's int result into the child's exit code by exiting inside the runner's callback.
 */
#include "support/ChildProcess.h"
#include "support/FaultInjection.h"

#include <unistd.h>

namespace qeltest
{
    int runInChild (const std::function<int()>& body)
    {
        auto result = runInChild ({}, [&] (Findings&) { _exit (body() & 0xff); });
        return result.exited ? result.exitCode : -1;
    }
}
