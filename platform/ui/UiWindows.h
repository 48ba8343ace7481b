#pragma once

// The user-interface layer's window services: the calls the add-in makes of
// the Windows user interface, answered on a terminal. Message boxes print
// their caption and text and answer OK; dialogs are answered by a script
// (UiScript.h); a progress bar is drawn on one terminal line; the shell's
// open call starts xdg-open when the host program allows it.

#include <cstdint>
#include <string>

#if defined(VEX_UI_BUILD)
#define VEX_UI_API __attribute__((visibility("default")))
#else
#define VEX_UI_API
#endif

struct UiWindow;
struct UiModule;
struct UiIcon;
typedef UiWindow* HWND;
typedef UiModule* HMODULE;
typedef UiModule* HINSTANCE;
typedef const UiIcon* HICON;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef int BOOL;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;

struct RECT {
    int left, top, right, bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Paths on this platform can be longer than the 260 characters of the
// original; every path buffer of the add-in uses this size.
constexpr DWORD MAX_PATH = 4096;

enum : int { IDOK = 1, IDCANCEL = 2 };
enum : UINT { MB_OK = 0x0, MB_ICONWARNING = 0x30 };
enum : UINT {
    WM_MOVE = 0x0003,
    WM_CLOSE = 0x0010,
    WM_KEYDOWN = 0x0100,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_USER = 0x0400,
    BM_SETIMAGE = 0x00F7,
    PBM_SETRANGE = WM_USER + 1,
    PBM_SETPOS = WM_USER + 2,
    PBM_SETSTEP = WM_USER + 4,
    PBM_GETPOS = WM_USER + 8,
};
enum : UINT { IMAGE_ICON = 1, PM_REMOVE = 1, SW_SHOWNORMAL = 1, VK_ESCAPE = 0x1B };
enum : UINT { HH_HELP_CONTEXT = 15 };
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

inline WPARAM MAKEWPARAM(unsigned low, unsigned high) { return (WPARAM(high & 0xFFFF) << 16) | (low & 0xFFFF); }
inline LPARAM MAKELPARAM(unsigned low, unsigned high) { return LPARAM((WPARAM(high & 0xFFFF) << 16) | (low & 0xFFFF)); }

// Message boxes: caption and text go to the layer's output; the answer is IDOK.
VEX_UI_API int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

// Resource libraries: a text data file holding string, dialog-template and
// icon resources. A missing or unreadable file gives null.
VEX_UI_API HMODULE LoadLibraryW(const char16_t* path);
VEX_UI_API BOOL FreeLibrary(HMODULE module);
// Copies string ID of MODULE into BUFFER (at most MAX-1 characters);
// answers the length, 0 when there is no such string.
VEX_UI_API int LoadStringW(HMODULE module, UINT id, char16_t* buffer, int max);
VEX_UI_API HICON LoadIconW(HMODULE module, UINT id);
// The code module (add-in or program) that holds ADDRESS.
VEX_UI_API HMODULE ModuleFromAddress(const void* address);
// File name of MODULE (null: the program); answers the length, 0 when it does not fit.
VEX_UI_API DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size);

// Windows.
VEX_UI_API HWND GetDesktopWindow();
VEX_UI_API HWND CreateTopLevelWindow(const char16_t* className, const char16_t* title, RECT rect);
VEX_UI_API HWND FindWindowExW(HWND parent, HWND after, const char16_t* className, const char16_t* title);
VEX_UI_API BOOL IsWindow(HWND window);
VEX_UI_API BOOL DestroyWindow(HWND window);
VEX_UI_API BOOL EnableWindow(HWND window, BOOL enable);
VEX_UI_API BOOL IsWindowEnabled(HWND window);
VEX_UI_API BOOL SetWindowTextW(HWND window, const char16_t* text);
VEX_UI_API std::u16string GetWindowTextU16(HWND window);
VEX_UI_API BOOL GetWindowRect(HWND window, RECT* rect);
VEX_UI_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
VEX_UI_API BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
VEX_UI_API BOOL UpdateWindow(HWND window);
VEX_UI_API HWND GetDlgItem(HWND dialog, int id);
VEX_UI_API HWND GetParent(HWND window);
VEX_UI_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Timers: a tick is a WM_TIMER message delivered by the modal loops.
VEX_UI_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, void* callback);
VEX_UI_API BOOL KillTimer(HWND window, UINT_PTR id);

// The thread's message queue.
VEX_UI_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VEX_UI_API BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
VEX_UI_API BOOL TranslateMessage(const MSG* msg);
VEX_UI_API LRESULT DispatchMessageW(const MSG* msg);
VEX_UI_API BOOL IsDialogMessageW(HWND dialog, MSG* msg);

// Files and the shell.
VEX_UI_API DWORD GetFileAttributesW(const char16_t* path);
VEX_UI_API INT_PTR ShellExecuteW(HWND window, const char16_t* operation, const char16_t* file,
                                 const char16_t* parameters, const char16_t* directory, int show);
VEX_UI_API HWND HtmlHelpW(HWND caller, const char16_t* file, UINT command, UINT_PTR data);
