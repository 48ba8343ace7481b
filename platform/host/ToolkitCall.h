#pragma once

// How a toolkit function runs on the current session: its arguments are
// formatted when the session asks for them (a trace, a test that records
// or fails calls by their arguments), the session may fail the call before
// it runs, and sees its result afterwards. Nothing throws out of a toolkit
// function: the add-in calls them through a C interface. Used by the
// toolkit's sources only.

#include <cstdio>
#include <string>

#include "platform/host/HostSession.h"
#include "platform/host/ModelSpace.h"
#include "platform/text/WideText.h"

namespace vexhost {
namespace toolkit {

struct Out {};  // an out argument in the trace

inline std::string argText(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }
inline std::string argText(const char16_t* text) {
    return text ? "u\"" + vexplatform::toUtf8(text) + "\"" : "null";
}
inline std::string argText(int value) { return std::to_string(value); }
inline std::string argText(Out) { return "out"; }
inline std::string argText(ProMdl model) { return model ? "model" : "null"; }
inline std::string argText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}
inline std::string argText(const ProModelitem* item) {
    return item ? "item(" + std::to_string(item->type) + "," + std::to_string(item->id) + ")" : "null";
}
inline std::string argText(const ProLayerItem* item) {
    return item ? "item(" + std::to_string(item->type) + "," + std::to_string(item->id) + ")" : "null";
}
inline std::string argText(const ProAsmcomppath* path) {
    if (!path) return "null";
    std::string text = "path(";
    for (int i = 0; i < path->table_num && i < PRO_MAX_ASSEM_LEVEL; ++i)
        text += (i ? "/" : "") + std::to_string(path->comp_id_table[i]);
    return text + ")";
}
// Surfaces, edges, curves and quilts by kind and identifier ("surface 12").
inline std::string handleText(const void* handle) {
    HostSession* session = HostSession::current();
    return session ? session->space().describe(handle) : "unknown";
}
inline std::string argText(ProSurface surface) { return handleText(surface); }
inline std::string argText(ProEdge edge) { return handleText(edge); }
inline std::string argText(ProCurve curve) { return handleText(curve); }
inline std::string argText(ProQuilt quilt) { return handleText(quilt); }
template <typename R, typename... A>
std::string argText(R (*function)(A...)) {
    return function ? "function" : "null";
}

inline std::string joinArgs() { return std::string(); }
template <typename First, typename... Rest>
std::string joinArgs(const First& first, const Rest&... rest) {
    std::string text = argText(first);
    if (sizeof...(rest) > 0) text += ", " + joinArgs(rest...);
    return text;
}

// Runs BODY on the current session between its before and after hooks;
// ARGUMENTS gives the argument text, formatted only when the session wants
// it (the hooks see "" otherwise): most calls do less work than their text.
template <typename Arguments, typename Body>
ProError hostCall(const char* function, Arguments arguments, Body body) {
    HostSession* session = HostSession::current();
    if (!session) return kHostError;
    int result = kHostError;
    std::string text;
    try {
        if (session->wantsArguments(function)) text = arguments();
        result = session->beforeCall(function, text);
        if (result == kHostOk) result = body(*session);
    } catch (...) {
        result = kHostError;
    }
    try {
        session->afterCall(function, text, result);
    } catch (...) {
    }
    return result;
}

}  // namespace toolkit
}  // namespace vexhost

#define HOST_CALL(name, args, body)                                                                \
    vexhost::toolkit::hostCall(                                                                    \
        name, [&] { return vexhost::toolkit::joinArgs args; }, [&](vexhost::HostSession & s) { \
            (void)s;                                                                               \
            return body;                                                                           \
        })
