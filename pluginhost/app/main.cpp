/*
 * Hands argc and argv unchanged to runHostProgram and returns its result as the exit code; some
 * actions end the process inside it instead.
 */
#include "HostEntry.h"

int main(int argc, char** argv)
{
    return runHostProgram(argc, argv);
}
