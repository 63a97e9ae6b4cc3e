/* Runs command lines as a user types them at the Windows command prompt:
 * each line of LINES, in turn, through the command interpreter, in FOLDER.
 * Before each it prints "=== " and the line, after it "=== exit " and the
 * line's exit status, so that a caller can tell every line's output and
 * status apart in one run.
 *
 * Usage: run_command_lines FOLDER LINES */
#include <direct.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: run_command_lines FOLDER LINES\n");
        return 2;
    }
    FILE* lines = fopen(argv[2], "r");
    if (lines == NULL) {
        fprintf(stderr, "run_command_lines: cannot read %s\n", argv[2]);
        return 2;
    }
    if (_chdir(argv[1]) != 0) {
        fprintf(stderr, "run_command_lines: no folder %s\n", argv[1]);
        return 2;
    }
    char line[8192];
    while (fgets(line, sizeof line, lines) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0') {
            continue;
        }
        printf("=== %s\n", line);
        fflush(stdout);
        const int status = system(line);
        fflush(stdout);
        fflush(stderr);
        printf("=== exit %d\n", status);
        fflush(stdout);
    }
    fclose(lines);
    return 0;
}
