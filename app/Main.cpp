#include "app/QelSetupApplication.h"

static JUCEApplicationBase* createQelSetupApplication()
{
    return new QelSetupApplication();
}

int main (int argc, char* argv[])
{
    JUCEApplicationBase::createInstance = &createQelSetupApplication;
    return JUCEApplicationBase::main (argc, (const char**) argv);
}
