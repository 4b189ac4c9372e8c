// The control handles on native windows.
#include "framework/Controls.h"

#include "framework/win32/Impl.h"
#include "framework/win32/Native.h"

#include <commctrl.h>

#include <cstdio>

namespace {
// The selection is stored as index + 1, so the 0 that GetPropW returns for a window without the
// property reads as "no selection" (-1).
constexpr const wchar_t* kSelectionProperty = L"Kestrel.Selection";
// A combo box's item height as the program set it, in pixels at 96 DPI.
constexpr const wchar_t* kItemHeightProperty = L"Kestrel.ItemHeight";

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Reads at most 31 characters of the class name into the fixed buffer, so the comparison is made
// against those characters only, ignoring case.
bool IsClass(HWND hwnd, const wchar_t* name)
{
    wchar_t cls[32] = {};
    GetClassNameW(hwnd, cls, 32);
    return _wcsicmp(cls, name) == 0;
}
}  // namespace

namespace win32 {

// Sizes the buffer for the text length plus the terminator, then trims it to the count
// GetWindowTextW copied, so the result carries no trailing null.
std::wstring WindowText(HWND hwnd)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Undoes the +1 encoding: a stored 3 gives index 2, and a missing property (0) gives -1, which
// equals CB_ERR.
int TrackedSelection(HWND combo)
{
    return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(combo, kSelectionProperty))) - 1;
}

// Any negative index, CB_ERR included, is stored as 0 (none); index 2 is stored as 3.
void TrackSelection(HWND combo, int index)
{
    SetPropW(combo, kSelectionProperty,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(index < 0 ? 0 : index + 1)));
}

// GetDpiForWindow is looked up once. When it is absent or answers 0, the screen's vertical DPI is
// used, and 96 when even that is not positive.
UINT WindowDpi(HWND hwnd)
{
    // Windows 10 1607 on; earlier ones have one DPI for every window.
    static const auto forWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (forWindow) {
        if (const UINT dpi = forWindow(hwnd))
            return dpi;
    }
    const HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The property holds the 96-DPI height that SetItemHeight stored. When it is absent (0), the
// program never set one and the control keeps its own height. A stored 20 at 144 DPI becomes 30.
void ApplyItemHeight(HWND combo, UINT dpi)
{
    const auto height = reinterpret_cast<INT_PTR>(GetPropW(combo, kItemHeightProperty));
    if (height > 0)
        SendMessageW(combo, CB_SETITEMHEIGHT, 0, Scaled(static_cast<int>(height), dpi));
}

// The message goes to stderr and is flushed before FatalAppExitW, so it is recorded even where no
// box appears; abort keeps the [[noreturn]] promise in any case.
void Fatal(const std::string& message)
{
    std::fprintf(stderr, "Kestrel: %s\n", message.c_str());
    std::fflush(stderr);
    FatalAppExitW(0, Widen(message).c_str());
    std::abort();
}

}  // namespace win32

// Yields nullptr both for a handle never attached and for one whose window has been destroyed, so
// every member below treats a dead window as detached.
HWND NativeWindow(const CWnd& wnd)
{
    return wnd.Impl().hwnd && IsWindow(wnd.Impl().hwnd) ? wnd.Impl().hwnd : nullptr;
}

CWnd::CWnd() : m_pImpl(std::make_unique<WndImpl>()) {}

CWnd::~CWnd() = default;

bool CWnd::IsAttached() const { return NativeWindow(*this) != nullptr; }

void CWnd::SetWindowText(const CString& text)
{
    const HWND hwnd = NativeWindow(*this);
    if (!hwnd)
        return;
    if (IsClass(hwnd, WC_IPADDRESSW)) {
        unsigned a, b, c, d;
        char tail;
        if (std::sscanf(text.Utf8().c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 256
            && b < 256 && c < 256 && d < 256)
            SendMessageW(hwnd, IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d));
        else
            SendMessageW(hwnd, IPM_CLEARADDRESS, 0, 0);
        return;
    }
    SetWindowTextW(hwnd, win32::Widen(text.Utf8()).c_str());
}

CString CWnd::GetWindowText() const
{
    const HWND hwnd = NativeWindow(*this);
    return hwnd ? CString(win32::Narrow(win32::WindowText(hwnd))) : CString();
}

void CWnd::SetFocus()
{
    const HWND hwnd = NativeWindow(*this);
    if (!hwnd)
        return;
    // Through the dialog, so it moves its default-button look along.
    const HWND parent = GetParent(hwnd);
    // With lParam TRUE, WM_NEXTDLGCTL takes wParam as the window to focus rather than as a
    // direction.
    if (parent)
        SendMessageW(parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwnd), TRUE);
    else
        ::SetFocus(hwnd);
}

// ---- CComboBox ----

int CComboBox::AddString(const CString& text)
{
    const HWND hwnd = NativeWindow(*this);
    if (!hwnd)
        return CB_ERR;
    const std::wstring wide = win32::Widen(text.Utf8());
    // CB_ADDSTRING reports failure with negative codes (CB_ERR, CB_ERRSPACE); both come back as
    // CB_ERR.
    const LRESULT index = SendMessageW(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    return index < 0 ? CB_ERR : static_cast<int>(index);
}

int CComboBox::GetCount() const
{
    const HWND hwnd = NativeWindow(*this);
    return hwnd ? static_cast<int>(SendMessageW(hwnd, CB_GETCOUNT, 0, 0)) : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    const HWND hwnd = NativeWindow(*this);
    // Reports the tracked selection rather than CB_GETCURSEL, so after the operator types in the
    // field this is -1 even if the list still highlights an item.
    return hwnd ? win32::TrackedSelection(hwnd) : CB_ERR;
}

int CComboBox::SetCurSel(int nSelect)
{
    const HWND hwnd = NativeWindow(*this);
    if (!hwnd)
        return CB_ERR;
    // CB_SETCURSEL shows the item's text (or clears the field) and notifies nobody.
    const LRESULT rc = SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0);
    // CB_SETCURSEL returns the index on success and CB_ERR otherwise, including for -1, which
    // clears. A negative request and a failed one therefore both leave the tracked selection at
    // none.
    const bool selected = nSelect >= 0 && rc == nSelect;
    win32::TrackSelection(hwnd, selected ? nSelect : CB_ERR);
    return selected ? nSelect : CB_ERR;
}

void CComboBox::GetLBText(int nIndex, CString& text) const
{
    text.Empty();
    const HWND hwnd = NativeWindow(*this);
    // The bounds check comes first, so the length and text messages are sent only for indexes that
    // exist.
    if (!hwnd || nIndex < 0 || nIndex >= GetCount())
        return;
    const LRESULT len = SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
    if (len < 0)
        return;
    // One extra character for the terminator CB_GETLBTEXT writes, which the resize then drops.
    std::wstring wide(static_cast<std::size_t>(len) + 1, L'\0');
    SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(wide.data()));
    wide.resize(static_cast<std::size_t>(len));
    text = CString(win32::Narrow(wide));
}

void CComboBox::ResetContent()
{
    const HWND hwnd = NativeWindow(*this);
    if (!hwnd)
        return;
    SendMessageW(hwnd, CB_RESETCONTENT, 0, 0);
    SetWindowTextW(hwnd, L"");
    // Tracking is reset as well, so GetCurSel reports none once the items are gone.
    win32::TrackSelection(hwnd, CB_ERR);
}

int CComboBox::SetItemHeight(int /*nIndex*/, UINT cyItemHeight)
{
    const HWND hwnd = NativeWindow(*this);
    // A zero height is refused before storing, because a stored 0 would read back in
    // ApplyItemHeight as "none set".
    if (!hwnd || cyItemHeight == 0)
        return CB_ERR;
    // Pixels at 96 DPI, kept to be scaled again when the DPI changes.
    SetPropW(hwnd, kItemHeightProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(cyItemHeight)));
    // Index 0: the list's items (-1 would be the field).
    const int scaled = win32::Scaled(static_cast<int>(cyItemHeight), win32::WindowDpi(hwnd));
    // Success always returns 0, whatever CB_SETITEMHEIGHT answered, unless it answered CB_ERR.
    return SendMessageW(hwnd, CB_SETITEMHEIGHT, 0, scaled) == CB_ERR ? CB_ERR : 0;
}

int CComboBox::GetItemHeight(int /*nIndex*/) const
{
    const HWND hwnd = NativeWindow(*this);
    // Returns the height in pixels at the window's current DPI, not the 96-DPI value SetItemHeight
    // stored.
    return hwnd ? static_cast<int>(SendMessageW(hwnd, CB_GETITEMHEIGHT, 0, 0)) : CB_ERR;
}

// ---- CIPAddressCtrl ----

BOOL CIPAddressCtrl::IsBlank() const
{
    const HWND hwnd = NativeWindow(*this);
    // A detached control counts as blank.
    return !hwnd || SendMessageW(hwnd, IPM_ISBLANK, 0, 0) ? TRUE : FALSE;
}
