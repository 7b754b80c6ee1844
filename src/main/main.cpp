/*
 * Program entry: passes the arguments to kelp_main and returns its result as the exit status.
 */
#include "run/run.h"

int main(int argc, char **argv)
{
    return kelp_main(argc, argv);
}
