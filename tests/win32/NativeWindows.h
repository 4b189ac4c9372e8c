// Small steps over native windows that the Win32 tests share.
#pragma once

#include "framework/win32/Windows.h"

#include <vector>

namespace wintest {

// A dialog procedure that leaves everything to Windows: the template alone.
inline INT_PTR CALLBACK PassiveDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Runs the queued messages, as the modal loop would between events.
inline void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The child's rectangle in the dialog's client coordinates.
inline RECT PlacedRect(HWND dialog, HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The dialog's direct children, in creation (= tab) order.
inline std::vector<HWND> Children(HWND dialog)
{
    std::vector<HWND> children;
    for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        children.push_back(c);
    return children;
}

}  // namespace wintest
