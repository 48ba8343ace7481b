#pragma once

// Helpers shared by the test programs: scratch folders, whole-file reads and
// writes, and running the outside tools that judge what the system writes.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vextest {

// A fresh folder under the build tree's temporary area, removed with its
// contents when the object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);
void writeFile(const std::string& path, const void* data, size_t size);
void writeFile(const std::string& path, const std::string& text);

// Puts at PATH what a folder may hold in place of a file: KIND "folder",
// "FIFO", "empty" (a file of 0 bytes), or a link to the device KIND names
// ("/dev/zero"). Any other KIND puts nothing.
void placeNonFile(const std::string& kind, const std::string& path);

// The names of what FOLDER holds, sorted.
std::vector<std::string> folderNames(const std::string& folder);

// Path of a checked-in fixture below tests/data.
std::string dataPath(const std::string& relative);

struct CommandResult {
    int exitCode = -1;    // exit status, or -1 when the command could not run
    std::string output;   // standard output
    std::string errors;   // standard error
};

// Runs ARGV (no shell) with optional standard input; captures both outputs.
CommandResult run(const std::vector<std::string>& argv, const std::string& input = std::string());

// Starts ARGV (no shell) without waiting for it: no input, standard output
// discarded, standard error into ERRORSFILE. Its process id, or -1.
pid_t start(const std::vector<std::string>& argv, const std::string& errorsFile);
// Waits for a started process; its wait status, or -1.
int waitFor(pid_t pid);

// True when PROGRAM is found on PATH (or is an absolute path that can run).
bool haveTool(const std::string& program);

// Fails the current test with a clear message when PROGRAM is missing.
// Use as: if (!vextest::requireTool("xmllint")) return;
bool requireTool(const std::string& program);

// Debian's python with its packages (ezdxf and friends), never the first
// python3 on PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python program that judges with ezdxf, through
// tests/testlib/run_ezdxf.py, which sets ezdxf up alike on every machine
// (Matplotlib hidden, no configuration file read, Debian's ezdxf only):
// ARGS are "-c" and the program's text, or a script's path, then the
// program's arguments; optional standard input. Every test that runs
// ezdxf does it through here.
CommandResult runEzdxf(const std::vector<std::string>& args, const std::string& input = std::string());

}  // namespace vextest
