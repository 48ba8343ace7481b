#pragma once

// The add-in's own module: its state (which resources are current), its
// folder, and the guard every entry from the host goes through.

#include <string>

#include "platform/ui/UiMfc.h"

AFX_MODULE_STATE* AddinModuleState();

// Makes the add-in's module state current for the enclosing scope.
#define ADDIN_MANAGE_STATE() AFX_MANAGE_STATE(AddinModuleState())

// The folder of the add-in's own file (not the host's), ending in '/'.
std::u16string AddinFolder();

// Runs BODY and answers its result; no exception leaves: the host calls
// through a C interface. A caught exception answers FAILURE.
template <typename Body>
int GuardedCall(int failure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Wide text helpers for the add-in's paths.
std::u16string LastComponentCut(const std::u16string& path);  // up to and including the last '/'; "" without one
bool EndsWithIgnoringCase(const std::u16string& text, const std::u16string& suffix);
bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b);
