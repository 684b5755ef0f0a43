/* The 68000 self-check program: runs the kernels once and reports into main RAM, where the
   test reads the block at 0x81F008: the done marker, then the results. */
#include "self_check.h"

struct report {
    uint32_t done;
    uint32_t results[self_check_count];
};

enum { report_done = 0x600D600D };

static struct report report __attribute__((section(".kept"), used));

int main(void)
{
    report.done = 0;
    self_check_run(report.results);
    report.done = report_done;
    return 0;
}
