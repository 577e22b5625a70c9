/* SPDX-License-Identifier: MIT */
#include <stdio.h>

int main(void)
{
    /* A fixed line on standard output, with exit status 0, shows the program ran. */
    puts("rowfetch-probe-ok");
    return 0;
}
