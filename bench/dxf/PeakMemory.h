#pragma once

// Peak resident memory of one run of a job, measured in a fresh process: the
// benchmark program starts itself again as "PROGRAM --peak-job=NAME ARGUMENT",
// runs the job named NAME once on ARGUMENT, and prints the resident
// high-water mark of its own image (VmHWM, which starts afresh at exec, where
// the child's resource usage would still count the parent it was spawned
// from). A fresh process carries nothing of the iterations that ran before.
// A program using this defines main as
// `int main(int argc, char** argv) { return peak::main(argc, argv); }`.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

extern char** environ;

namespace peak {

using Job = long (*)(const std::string& argument);

inline std::map<std::string, Job>& jobs() {
    static std::map<std::string, Job> table;
    return table;
}

// Adds a job at start-up: static peak::Register r("name", function);
struct Register {
    Register(const char* name, Job job) { jobs()[name] = job; }
};

inline long nothing(const std::string&) { return 0; }

// Resident high-water mark, in MB, of a fresh process that runs job NAME once
// on ARGUMENT; -1 when the child cannot run or fails.
inline double megabytes(const std::string& name, const std::string& argument) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string flag = "--peak-job=" + name;
    std::string arg = argument;
    char* argv[] = {self, flag.data(), arg.data(), nullptr};
    pid_t child = 0;
    const bool spawned = posix_spawn(&child, self, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char piece[256];
    for (ssize_t got; (got = read(out[0], piece, sizeof piece)) > 0;) text.append(piece, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    if (!spawned || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text.c_str(), nullptr) / 1024.0;
}

// The child's side: VmHWM of /proc/self/status, in kB.
inline long highWaterKilobytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kb;
}

inline int main(int argc, char** argv) {
    jobs()["nothing"] = nothing;
    if (argc == 3 && std::strncmp(argv[1], "--peak-job=", 11) == 0) {
        auto job = jobs().find(argv[1] + 11);
        if (job == jobs().end()) return 2;
        if (job->second(argv[2]) < 0) return 1;
        std::printf("%ld\n", highWaterKilobytes());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace peak
