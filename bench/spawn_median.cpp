// spawn_median RUNS COMMAND [ARG...]: runs the command RUNS times (after one untimed run), its
// output thrown away, and prints the median wall time of a whole process (spawn to exit) in
// milliseconds with three decimals. Timed here rather than by the shell, so that no helper
// process (date, time) is counted in the figure. Exits 1 when a run fails.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One run with standard output and error on /dev/null; its time, or a negative number when it
// could not run or did not exit with 0.
double RunOnce(char** command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = NowMs();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, command[0], &actions, nullptr, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    const double end = NowMs();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? end - start : -1;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs < 1) {
        std::fprintf(stderr, "usage: spawn_median RUNS COMMAND [ARG...]\n");
        return 2;
    }
    char** command = argv + 2;
    if (RunOnce(command) < 0) {
        std::fprintf(stderr, "spawn_median: failed: %s\n", command[0]);
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t = RunOnce(command);
        if (t < 0) {
            std::fprintf(stderr, "spawn_median: failed: %s\n", command[0]);
            return 1;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("%.3f\n", median);
    return 0;
}
