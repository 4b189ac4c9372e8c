// CDialog on a native Win32 dialog: Windows builds the window and its
// controls from the in-memory template and runs the modal loop; the message
// map is a table of (control, notification) to handler.
#include "framework/Dialog.h"

#include "framework/WinApp.h"
#include "framework/win32/Impl.h"
#include "framework/win32/Native.h"
#include "res/AppResources.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Holds the window's DialogImpl pointer from WM_INITDIALOG until WM_NCDESTROY removes it.
constexpr const wchar_t* kDialogProperty = L"Kestrel.Dialog";

// The windows of the modal dialogs running now, innermost last: a box or a
// dialog without a parent goes over the innermost one.
std::vector<HWND>& RunningModals()
{
    static std::vector<HWND> running;
    return running;
}

// The DialogImpl arrives only as WM_INITDIALOG's lParam and is stored on the window for every
// later message. Messages that come before WM_INITDIALOG find no property and get FALSE, which
// means default processing. A modal dialog is pushed before Initialise, so a box raised from
// OnInitDialog is already owned by it.
INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* impl = reinterpret_cast<DialogImpl*>(lParam);
        SetPropW(hwnd, kDialogProperty, impl);
        if (impl->modal)
            RunningModals().push_back(hwnd);
        return impl->Initialise(hwnd);
    }
    auto* impl = static_cast<DialogImpl*>(GetPropW(hwnd, kDialogProperty));
    if (!impl)
        return FALSE;
    switch (message) {
    // FALSE for commands without a handler leaves them to the default dialog handling.
    case WM_COMMAND: return impl->Command(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    // HIWORD(wParam) is the new vertical DPI; lParam points at the window rectangle Windows
    // suggests.
    case WM_DPICHANGED: impl->ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return TRUE;
    case WM_HELP:
        // F1 anywhere in the dialog.
        if (CWinApp* app = AfxGetApp())
            app->OnHelpRequest(impl->owner.GetHelpContext());
        return TRUE;
    // The last message a window gets. Erasing is a no-op for a modeless dialog. Clearing `window`
    // turns EndDialog into a no-op and lets Create build a new window.
    case WM_NCDESTROY:
        std::erase(RunningModals(), hwnd);
        RemovePropW(hwnd, kDialogProperty);
        impl->window = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

// The innermost running modal wins over the main window; a main window whose native window is gone
// gives nullptr.
HWND win32::ModalOwner()
{
    if (!RunningModals().empty())
        return RunningModals().back();
    const CWinApp* app = AfxGetApp();
    return app && app->m_pMainWnd ? NativeWindow(*app->m_pMainWnd) : nullptr;
}

CDialog* DialogOf(HWND hwnd)
{
    // nullptr for any window not created through DialogProc, or one already past WM_NCDESTROY.
    auto* impl = static_cast<DialogImpl*>(GetPropW(hwnd, kDialogProperty));
    return impl ? &impl->owner : nullptr;
}

// ---- data exchange ----

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A member already bound keeps its window, so repeated data exchange does not rebind it.
    if (rControl.IsAttached())
        return;
    const DialogImpl& impl = pDX->m_pDlgWnd->DlgImpl();
    const res::ControlTemplate* entry = impl.ControlEntry(nIDC);
    // A template entry of another kind is fatal, and so is a missing one; Item below is fatal as
    // well when the dialog holds no handle for the id.
    if (!entry || !rControl.AcceptsKind(entry->kind)) {
        win32::Fatal("control " + std::to_string(nIDC) + " of dialog "
                     + std::to_string(pDX->m_pDlgWnd->GetTemplateID()) + " is not of the member's kind");
    }
    // The member and the dialog's own handle for this id now refer to the same window.
    rControl.Impl().hwnd = impl.Item(nIDC);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd& item = pDX->m_pDlgWnd->DlgImpl().Control(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = item.GetWindowText();
    } else if (!(item.GetWindowText() == value)) {
        item.SetWindowText(value);
    }
}

// ---- DialogImpl ----

DialogImpl::~DialogImpl()
{
    // The derived dialog is gone: no handler may run while the window goes.
    handlers.clear();
    // DestroyWindow runs WM_NCDESTROY through DialogProc while this object still exists, so the
    // property and the running-modal entry are removed; the handlers are already empty, so no
    // command reaches the derived dialog.
    if (window && IsWindow(window))
        DestroyWindow(window);
    if (dpiFont)
        DeleteObject(dpiFont);
}

void DialogImpl::ChangeDpi(UINT dpi, const RECT& suggested)
{
    // Starts from the dialog's current font, so face, weight and charset carry over; only the
    // height is recomputed from the template's point size. 9 points at 144 DPI gives lfHeight -18.
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    lf.lfHeight = -MulDiv(pTemplate->fontPoints, static_cast<int>(dpi), 72);
    const HFONT font = CreateFontIndirectW(&lf);
    if (!font)
        return;
    // The dialog base units as Windows derives them from a dialog's font.
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    static constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    GetTextExtentPoint32W(dc, kAlphabet, 52, &extent);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    // (cx / 26 + 1) / 2 is the average width of the 52 letters, rounded. An extent of 364 gives
    // 364 / 26 = 14, then (14 + 1) / 2 = 7.
    baseUnits = {(extent.cx / 26 + 1) / 2, tm.tmHeight};

    // The children are the template's controls in template order.
    HWND child = GetWindow(window, GW_CHILD);
    // Children are paired with template entries by position; with fewer children than entries, the
    // loop stops at the last child.
    for (const res::ControlTemplate& c : pTemplate->controls) {
        if (!child)
            break;
        const CRect r = owner.MapDialogRect(c.rect);
        // FALSE skips a redraw per child; the InvalidateRect at the end repaints once.
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowPos(child, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        win32::ApplyItemHeight(child, dpi);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The old font is deleted only after the dialog and every child have switched to the new one.
    if (dpiFont)
        DeleteObject(dpiFont);
    dpiFont = font;

    // The client size comes from the template at the new base units; AdjustWindowRectEx adds the
    // frame for the window's styles.
    const CRect client = owner.MapDialogRect({0, 0, pTemplate->cx, pTemplate->cy});
    RECT frame{0, 0, client.Width(), client.Height()};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, suggested.left, suggested.top, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, TRUE);
}

bool DialogImpl::Load()
{
    // The buffer is built once per dialog object, so every later DoModal or Create reuses it.
    if (buffer)
        return true;
    pTemplate = res::FindDialogTemplate(owner.GetTemplateID());
    // No template with this ID: DoModal then returns -1 and Create returns FALSE.
    if (!pTemplate)
        return false;
    buffer =
        std::make_unique<win32::DialogTemplateBuffer>(*pTemplate, win32::DialogFontFace(pTemplate->fontFace));
    return true;
}

namespace {

// The program's icon on the title bar and in the task bar; a program linked
// without it keeps the system's.
void ShowProgramIcon(HWND dialog)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    const struct {
        WPARAM which;
        int metric;
    } kinds[] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
    for (const auto& kind : kinds) {
        const int size = GetSystemMetrics(kind.metric);
        // Shared: the system keeps one copy and frees it with the program.
        if (HANDLE icon =
                LoadImageW(module, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, size, size, LR_SHARED))
            SendMessageW(dialog, WM_SETICON, kind.which, reinterpret_cast<LPARAM>(icon));
    }
}

}  // namespace

// `window` and the owner's handle are set before OnInitDialog, so handlers and data exchange
// inside it find the dialog.
BOOL DialogImpl::Initialise(HWND dialog)
{
    window = dialog;
    ShowProgramIcon(dialog);
    owner.Impl().hwnd = dialog;
    for (const res::ControlTemplate& c : pTemplate->controls) {
        // IDC_STATIC entries get no handle, so Control is fatal for that id.
        if (c.id == IDC_STATIC)
            continue;
        auto handle = std::make_unique<CWnd>();
        handle->Impl().hwnd = GetDlgItem(dialog, c.id);
        // Combo boxes start with no tracked selection, since the property is absent until set.
        if (c.kind == res::ControlKind::ComboBox)
            win32::TrackSelection(handle->Impl().hwnd, CB_ERR);
        // A repeated id replaces the earlier handle.
        items[c.id] = std::move(handle);
    }
    // The message map is declared before OnInitDialog, so notifications raised during it already
    // reach their handlers.
    owner.DeclareMessageMap();
    // TRUE: Windows gives the focus to the first tab stop.
    return owner.OnInitDialog();
}

bool DialogImpl::Command(int id, int code)
{
    // The keys: Enter (no push button focused) and Escape or the close box.
    const HWND control = GetDlgItem(window, id);
    // An IDOK or IDCANCEL with a child of that id goes through the handler map like any other
    // click.
    if (code == BN_CLICKED && (id == IDOK || id == IDCANCEL) && !control) {
        if (id == IDOK)
            owner.OnOK();
        else
            owner.OnCancel();
        return true;
    }
    if (code == CBN_SELCHANGE) {
        // The selection is recorded before the handler runs, so GetCurSel inside the handler sees
        // the new one.
        win32::TrackSelection(control, static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)));
    } else if (code == CBN_EDITCHANGE) {
        win32::TrackSelection(control, CB_ERR);
    }
    const auto it = handlers.find({id, code});
    if (it == handlers.end())
        return false;
    const std::function<void()> handler = it->second;  // the handler may end the dialog
    handler();
    return true;
}

CWnd& DialogImpl::Control(int nIDC) const
{
    CWnd* item = Handle(nIDC);
    // Fatal both for an unknown id and for a handle without a window.
    if (!item || !item->Impl().hwnd)
        win32::Fatal("dialog " + std::to_string(owner.GetTemplateID()) + " has no control "
                     + std::to_string(nIDC));
    return *item;
}

// ---- CDialog ----

CDialog::CDialog(int nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate),
      m_pDlgImpl(std::make_unique<DialogImpl>(*this, pParentWnd ? NativeWindow(*pParentWnd) : nullptr))
{}

CDialog::~CDialog() = default;

int CDialog::DoModal()
{
    // A missing template returns -1, the same value DialogBoxIndirectParamW gives when it cannot
    // create the dialog.
    if (!m_pDlgImpl->Load())
        return -1;
    // Windows disables the owner while the dialog runs and enables it after.
    const HWND owner = m_pDlgImpl->parentWindow ? m_pDlgImpl->parentWindow : win32::ModalOwner();
    // Set before the call so that WM_INITDIALOG pushes the window onto the running modals.
    m_pDlgImpl->modal = true;
    const INT_PTR rc = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), m_pDlgImpl->buffer->Get(), owner,
                                               DialogProc, reinterpret_cast<LPARAM>(m_pDlgImpl.get()));
    m_pDlgImpl->modal = false;
    // The owner takes input again at once, not after a click to activate it.
    if (owner && IsWindowVisible(owner))
        SetActiveWindow(owner);
    return static_cast<int>(rc);
}

BOOL CDialog::Create()
{
    // A second call while the window exists returns TRUE without showing it again.
    if (m_pDlgImpl->window)
        return TRUE;
    if (!m_pDlgImpl->Load())
        return FALSE;
    const HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), m_pDlgImpl->buffer->Get(),
                                                 m_pDlgImpl->parentWindow, DialogProc,
                                                 reinterpret_cast<LPARAM>(m_pDlgImpl.get()));
    if (!hwnd)
        return FALSE;
    ShowWindow(hwnd, SW_SHOW);
    return TRUE;
}

void CDialog::ExecuteDlgInit()
{
    // Every item is added through CB_ADDSTRING without touching the tracked selection. Item is
    // fatal unless the dialog already holds handles, so this runs only after Initialise.
    for (const res::ComboInitData& data : m_pDlgImpl->pTemplate->comboData) {
        const res::ControlTemplate* entry = m_pDlgImpl->ControlEntry(data.id);
        if (!entry || entry->kind != res::ControlKind::ComboBox)
            win32::Fatal("dialog " + std::to_string(m_nIDTemplate) + ": initial items for control "
                         + std::to_string(data.id) + ", which is no combo box");
        const HWND combo = m_pDlgImpl->Item(data.id);
        for (std::string_view item : data.items) {
            const std::wstring wide = win32::Widen(item);
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        }
    }
}

// Returns the stored handle as it is, without the checks Control makes.
CWnd* CDialog::GetDlgItem(int nID) const { return m_pDlgImpl->Handle(nID); }

int CDialog::MessageBox(const CString& text, const CString& caption, UINT nType)
{
    // Owned by this dialog's window, or by none before it exists. An empty caption becomes the
    // program's name, and no default icon is added.
    return win32::ShowMessageBox(m_pDlgImpl->window, text, caption.IsEmpty() ? AfxGetAppName() : caption,
                                 nType);
}

void CDialog::EndDialog(int nResult)
{
    const HWND hwnd = m_pDlgImpl->window;
    if (!hwnd)
        return;
    // A modeless dialog is only hidden; its window lives on, so a later Create returns TRUE
    // without showing it.
    if (m_pDlgImpl->modal)
        ::EndDialog(hwnd, nResult);
    else
        ShowWindow(hwnd, SW_HIDE);
}

CRect CDialog::MapDialogRect(const res::DlgRect& r) const
{
    const HWND hwnd = m_pDlgImpl->window;
    if (!hwnd)
        return CRect();
    // Position and size one by one, as Windows places a template's controls.
    RECT m{r.x, r.y, r.cx, r.cy};
    const SIZE base = m_pDlgImpl->baseUnits;
    // The base units from ChangeDpi apply once they are set. With base 7×16, the rectangle x 8, y
    // 8, cx 40, cy 14 maps to left 14, top 16, right 84, bottom 44.
    if (base.cx != 0)
        m = {MulDiv(m.left, base.cx, 4), MulDiv(m.top, base.cy, 8), MulDiv(m.right, base.cx, 4),
             MulDiv(m.bottom, base.cy, 8)};
    else
        ::MapDialogRect(hwnd, &m);
    return CRect{m.left, m.top, m.left + m.right, m.top + m.bottom};
}

void CDialog::Map(int nID, Notification code, std::function<void()> handler)
{
    // Each notification with the control kind that sends it and its native code.
    struct NativeNotification {
        Notification code;
        res::ControlKind kind;
        int native;
    };
    // Each notification is valid for one control kind only.
    static constexpr NativeNotification kNotifications[] = {
        {Notification::Clicked, res::ControlKind::PushButton, BN_CLICKED},
        {Notification::SelChange, res::ControlKind::ComboBox, CBN_SELCHANGE},
        {Notification::EditChange, res::ControlKind::ComboBox, CBN_EDITCHANGE},
        {Notification::Change, res::ControlKind::Edit, EN_CHANGE},
    };
    const res::ControlTemplate* entry = m_pDlgImpl->ControlEntry(nID);
    const auto sent = std::find_if(std::begin(kNotifications), std::end(kNotifications),
                                   [&](const NativeNotification& n) { return n.code == code; });
    // An unknown control, a notification missing from the table, or one the control's kind never
    // sends (SelChange on an Edit, say) is fatal.
    if (!entry || sent == std::end(kNotifications) || entry->kind != sent->kind)
        win32::Fatal("dialog " + std::to_string(m_nIDTemplate) + ": control " + std::to_string(nID)
                     + " sends no such notification");
    // Keyed by the native code, so Command finds the handler straight from WM_COMMAND; mapping the
    // same pair again replaces the earlier handler.
    m_pDlgImpl->handlers[{nID, sent->native}] = std::move(handler);
}
