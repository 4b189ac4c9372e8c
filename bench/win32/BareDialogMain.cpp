// bare-dialog: the least a Win32 program does to show a window: one empty
// dialog from an in-memory template, closed by its close box. The floor that
// Kestrel.exe's start-up is compared with (kestrel-startup-win).
#include <windows.h>

#include <cstdint>

namespace {

INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(hwnd, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // DLGTEMPLATE, then no menu, the standard class and the caption; WORD-aligned.
    alignas(4) WORD words[32] = {};
    auto* dlg = reinterpret_cast<DLGTEMPLATE*>(words);
    dlg->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
    dlg->cx = 200;
    dlg->cy = 100;
    WORD* p = reinterpret_cast<WORD*>(dlg + 1);
    *p++ = 0;  // menu
    *p++ = 0;  // class
    for (const wchar_t* c = L"bare"; *c; ++c)
        *p++ = static_cast<WORD>(*c);
    *p++ = 0;
    return static_cast<int>(DialogBoxIndirectParamW(instance, dlg, nullptr, Proc, 0));
}
