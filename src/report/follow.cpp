#include <cstdio>
#include <string>
int follow_main(const std::string &, const std::string &)
{
    fprintf(stderr, "kelp-report: --follow is not available yet\n");
    return 2;
}
