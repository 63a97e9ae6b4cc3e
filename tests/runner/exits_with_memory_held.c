// A program that exits with blocks no pointer reaches any more: what the
// leak checker reports.
#include <stdio.h>
#include <stdlib.h>

__attribute__((noinline)) static void lose_blocks(void) {
    for (int i = 0; i < 16; ++i) {
        void* volatile block = malloc(64);
        (void)block;
    }
}

int main(void) {
    lose_blocks();
    puts("ran");
    return 0;
}
