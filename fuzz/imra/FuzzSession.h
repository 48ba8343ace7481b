/*
 * Gives the fuzz process one imaging session, made on first use with a 4096 memory budget and a
 * paging file inside a fresh folder under TMPDIR, or /tmp when TMPDIR is unset or empty.
 */
#pragma once

// One imaging session per fuzz process, on a paging file in a private
// folder removed at exit.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "imra/FileName.h"
#include "imra/IMRASession.h"
#include "imra/StringBuffer.h"

namespace imrafuzz {

// Only the first call's NAME counts; later calls return at once.
inline void ensureSession(const char* name) {
    static const bool made = [name] {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + name + "-XXXXXX";
        if (mkdtemp(&folder[0]) == nullptr)
            std::abort();
        // A static copy, because the captureless exit handler cannot reach the lambda's local
        // string.
        static std::string dir = folder;
        std::atexit([] {
            Imra::IMRASession::destroySession();
            rmdir(dir.c_str());
        });
        const std::string paging = folder + "/paging";
        Imra::IMRASession* session = Imra::IMRASession::createSession(
            Imra::FileSpecifier(
                Imra::StringBuffer(static_cast<int32_t>(paging.size() + 1), paging.c_str(), Imra::StringBuffer::kAnsi),
                0),
            0, 0);
        session->setMemoryBudget(4096);
        return true;
    }();
    (void)made;
}

}  // namespace imrafuzz
