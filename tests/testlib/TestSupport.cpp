/*
 * Implements the shared test helpers. Scratch folders are made with mkdtemp under the build tree
 * and removed on destruction. Whole-file reads and writes are binary and throw std::runtime_error
 * on failure. Child processes run through posix_spawnp: run and start both go through spawn, which
 * builds a null-terminated argument array and a copy of environ without LD_PRELOAD. run then pumps
 * three pipes with poll until both outputs close and the input is fully written; start returns at
 * once and leaves reaping to waitFor. haveTool walks PATH itself so a test can fail clearly before
 * running a missing program.
 */
#include "tests/testlib/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// The process environment, which spawn copies for every child while leaving out LD_PRELOAD.
extern char** environ;

namespace vextest {

ScratchDir::ScratchDir() {
    std::string base = std::string(VEX_BINARY_DIR) + "/test-scratch";
    // mkdtemp creates only the last path component, so the shared base must exist first;
    // create_directories does nothing when it already does.
    std::filesystem::create_directories(base);
    std::string tmpl = base + "/XXXXXX";
    // mkdtemp overwrites the six X characters in place, so the template goes into a writable,
    // NUL-terminated buffer rather than the string's own storage.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; if removal fails, the leftovers
    // stay on disk without any report.
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // The extra parentheses stop the first iterator from being parsed as a parameter declaration.
    // Because the stream is binary, every byte is copied unchanged, including NULs and CR LF.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Checked again after writing, so a failed write throws too, not only a failed open.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text) { writeFile(path, text.data(), text.size()); }

void placeNonFile(const std::string& kind, const std::string& path) {
    if (kind == "folder") {
        // Each ASSERT returns only from this helper. The calling test keeps running unless it
        // checks HasFatalFailure itself.
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    } else if (kind == "FIFO") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    } else if (kind == "empty") {
        writeFile(path, "");
    } else if (!kind.empty() && kind[0] == '/') {
        // Makes PATH a symbolic link whose target is the KIND text itself.
        ASSERT_EQ(symlink(kind.c_str(), path.c_str()), 0) << path;
    }
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    // The iterator skips . and .. and gives no defined order, hence the sort. It throws if FOLDER
    // cannot be opened.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string dataPath(const std::string& relative) { return std::string(VEX_TEST_DATA) + "/" + relative; }

namespace {

// Starts ARGV with ACTIONS; an errno value, 0 when started.
int spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions, pid_t& pid) {
    std::vector<char*> args;
    // posix_spawnp takes non-const char pointers but does not change them. The pointers stay valid
    // because the caller keeps argv alive for the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The sanitizer runtime must not be injected into the tools we run.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        // The prefix "LD_PRELOAD=" is 11 characters long, so only that variable is dropped,
        // whatever its value.
        if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0) continue;
        envStore.emplace_back(*e);
    }
    std::vector<char*> env;
    // envStore owns the copied strings, so these pointers stay valid until posix_spawnp returns.
    for (std::string& e : envStore) env.push_back(e.data());
    env.push_back(nullptr);
    // Searches PATH for args[0] and returns an error number directly instead of setting errno.
    return posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
}

}  // namespace

pid_t start(const std::vector<std::string>& argv, const std::string& errorsFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error replaces any earlier content of ERRORSFILE, because of O_TRUNC.
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = spawn(argv, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    // On failure the error number is dropped and only -1 is reported.
    return rc == 0 ? pid : -1;
}

int waitFor(pid_t pid) {
    int status = 0;
    // Retries when a signal interrupts the wait. The raw status is returned for the caller to
    // decode with WIFEXITED and its kin.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

CommandResult run(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions give the child its
    // own copies on 0, 1 and 2 without that flag. If a pipe cannot be made, the result has
    // exitCode -1 and empty outputs.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    pid_t pid = 0;
    int rc = spawn(argv, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close the child's ends. Otherwise the output reads never see end of file and
    // the loop below never finishes.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        // exitCode stays -1. The error number from spawn goes into the text, because it is
        // returned rather than left in errno.
        result.errors = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }

    size_t written = 0;
    if (input.empty()) {
        // With no input, standard input is closed at once, so the child reads end of file straight
        // away.
        close(inPipe[1]);
        inPipe[1] = -1;
    } else {
        // Non-blocking writes stop the parent from stalling on a full input pipe while the child
        // is itself blocked writing output the parent has not read yet.
        fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen || inPipe[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        // Only descriptors still open are polled. Each index records its slot in fds, or stays -1
        // when it is absent.
        if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
        if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
        if (inPipe[1] >= 0) { fds[n] = {inPipe[1], POLLOUT, 0}; inIdx = n++; }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [&](int idx, int fd, bool& open, std::string& sink) {
            // POLLHUP and POLLERR also trigger a read. A read returning 0 (end of file) or -1
            // marks that output closed.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) sink.append(buf, static_cast<size_t>(got));
            else open = false;
        };
        drain(outIdx, outPipe[0], outOpen, result.output);
        drain(errIdx, errPipe[0], errOpen, result.errors);
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(inPipe[1], input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // A partial write moves written forward. The input end is closed once everything is
            // written, or when a write fails, for example because the child closed its input.
            if (put < 0 || written == input.size()) {
                close(inPipe[1]);
                inPipe[1] = -1;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported as 128 plus the signal number, as shells do: SIGKILL (9) gives
    // 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandResult runEzdxf(const std::vector<std::string>& args, const std::string& input) {
    // The helper script goes right after the interpreter, and the caller's arguments follow it
    // unchanged.
    std::vector<std::string> argv = {kPython, std::string(VEX_SOURCE_DIR) + "/tests/testlib/run_ezdxf.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, input);
}

bool haveTool(const std::string& program) {
    // A name containing a slash is checked as given, relative or absolute, without searching PATH.
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Example: PATH "/usr/bin:/bin" checks /usr/bin/PROGRAM, then /bin/PROGRAM. start then passes
    // the size by one and the loop ends. The <= lets a trailing empty element still be tried.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool requireTool(const std::string& program) {
    if (haveTool(program)) return true;
    // ADD_FAILURE is non-fatal, so the caller must return on false itself, as the header's usage
    // line shows.
    ADD_FAILURE() << "required tool '" << program << "' is missing; run scripts/install-deps";
    return false;
}

}  // namespace vextest
