// Runs a command and prints the peak resident set of that command alone, in
// KiB, on standard error:
//
//     tessam_peak_rss PROGRAM [ARGUMENT...]
//
// The kernel counts a child's peak from before its exec as well, when it is
// still a copy of whoever forked it; started from a Python bench the figure
// would be the interpreter's. Forked from this small program instead, the
// peak is the command's own.

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessam_peak_rss PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execv(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return 2;
    }
    std::fprintf(stderr, "peak_rss_kib %ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
