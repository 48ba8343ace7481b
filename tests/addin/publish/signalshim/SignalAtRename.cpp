// Preloaded into the host program by tests: delivers SIGTERM at the moment a
// package is moved over its name, so that a test can tell what an
// interruption does just before and just after that moment.
//
// VEXTEST_SIGNAL_AT_RENAME=before: the signal is delivered as the move of a
// file onto a name ending in ".rvx" begins, before anything is moved; the
// interrupting signals are let through for it as if it had come before the
// publish held them off. =after: the file is moved, then the signal is
// raised; a publish that holds interrupting signals off receives it when it
// lets them through again.

#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace {

using Rename = int (*)(const char*, const char*);

bool isPackage(const char* path) {
    const size_t length = path ? std::strlen(path) : 0;
    return length >= 4 && std::strcmp(path + length - 4, ".rvx") == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    static Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const char* when = std::getenv("VEXTEST_SIGNAL_AT_RENAME");
    if (!real) return -1;
    if (!when || !isPackage(to)) return real(from, to);
    if (std::strcmp(when, "before") == 0) {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
        raise(SIGTERM);
        return real(from, to);
    }
    const int result = real(from, to);
    if (std::strcmp(when, "after") == 0) raise(SIGTERM);
    return result;
}
