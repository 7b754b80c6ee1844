/* CPU of a program that sleeps PAUSE_MS, then reads LINES cold cache lines
 * (one a page over PAGES pages, or several per page), ITERS times: the price
 * of waking up and of a working set coming back into the caches, which sets
 * what a sampler costs at one snapshot a second beside its warm cost.
 *   cold_lines PAGES LINES_PER_PAGE [PAUSE_MS] [ITERS]
 * prints microseconds of CPU per iteration (wake-up included). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <sys/resource.h>

static double cpu_us(void)
{
    struct rusage r;
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: cold_lines PAGES LINES_PER_PAGE [PAUSE_MS] [ITERS]\n");
        return 2;
    }
    long pages = atol(argv[1]), lines = atol(argv[2]);
    long pause_ms = argc > 3 ? atol(argv[3]) : 1000, iters = argc > 4 ? atol(argv[4]) : 15;
    if (pages < 0 || lines < 1 || lines > 64 || pause_ms < 0 || iters < 1)
        return 2;
    char *m = aligned_alloc(4096, 4096 * (size_t)(pages ? pages : 1));
    if (!m)
        return 1;
    for (long i = 0; i < 4096 * (pages ? pages : 1); i += 64)
        m[i] = 1;   /* mapped before the timing */
    volatile long sink = 0;
    double t0 = cpu_us();
    for (long k = 0; k < iters; k++) {
        struct timespec ts = {pause_ms / 1000, (pause_ms % 1000) * 1000000L};
        nanosleep(&ts, NULL);
        for (long p = 0; p < pages; p++)
            for (long l = 0; l < lines; l++)
                sink += m[p * 4096 + l * 64];
    }
    printf("pages=%ld lines_per_page=%ld pause_ms=%ld us_per_iter=%.1f\n", pages, lines, pause_ms,
           (cpu_us() - t0) / (double)iters);
    free(m);
    return 0;
}
