#pragma once

// Running the host program from a benchmark: its exit status, the peak
// resident memory of its own process and the processor time it took.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Runs ARGV with its outputs discarded; its exit status (-1 when it did not
// exit), and in PEAKKB the largest resident memory of its program. The
// process is traced only to be stopped as it exits, while its memory's
// high-water mark can still be read: the rusage of a child counts the
// memory of the process it was forked from. CPUSECONDS, when given,
// receives its user and system time, which a loaded machine disturbs less
// than the time on the clock.
inline int runMeasured(const std::vector<std::string>& args, long& peakKb, double* cpuSeconds = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;  // stopped at its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    peakKb = 0;
    for (;;) {
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid) return -1;
        if (cpuSeconds != nullptr && (WIFEXITED(status) || WIFSIGNALED(status)))
            *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return -1;
        long signal = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(proc, line);)
                if (line.compare(0, 7, "VmHWM:\t") == 0) peakKb = std::atol(line.c_str() + 7);
            signal = 0;
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
    }
}

// The host program a benchmark runs: $VEXHOST when it is set (another
// build, to compare with), else BUILT, the one built with the benchmark.
inline std::string hostProgram(const char* built) {
    const char* chosen = std::getenv("VEXHOST");
    return chosen && *chosen ? chosen : built;
}

// The process's own peak resident memory so far, in megabytes.
inline double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs the host program (hostProgram(BUILT)) publishing MODEL to OUTPUT
// once per iteration of STATE, each run timed by hand. Sets the counters
// peak_MB (the largest of the runs' peaks) and package_MB, removes the
// package, and answers the runs' total time on the clock and total
// processor time, in seconds.
struct PublishTimes {
    double seconds = 0;
    double cpuSeconds = 0;
};
inline PublishTimes publishEachIteration(benchmark::State& state, const char* built, const std::string& model,
                                         const std::string& output) {
    const std::string host = hostProgram(built);
    long peak = 0;
    PublishTimes times;
    for (auto _ : state) {
        long runPeak = 0;
        double runCpu = 0;
        const auto start = std::chrono::steady_clock::now();
        if (runMeasured({host, "--overwrite", "--output", output, model}, runPeak, &runCpu) != 0)
            state.SkipWithError("the host program did not publish");
        const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(run);
        times.seconds += run;
        times.cpuSeconds += runCpu;
        peak = std::max(peak, runPeak);
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    std::error_code ignored;
    state.counters["package_MB"] = static_cast<double>(std::filesystem::file_size(output, ignored)) / 1e6;
    std::filesystem::remove(output, ignored);
    return times;
}
