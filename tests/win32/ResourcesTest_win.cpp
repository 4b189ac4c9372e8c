// What the program's resources and the framework make of the platform under
// Wine: the program's icon on its windows, the manifest honoured (visual-style
// controls, per-monitor DPI awareness), and the dialogs at the DPI they are
// shown at: texts unclipped, fixed pixel sizes scaled, and a change of DPI
// laying the window out again as Windows lays out a template. The win32_tests
// program runs once at the prefix's 96 DPI and once at 144 (150 %).
#include "framework/Afx.h"
#include "ui/DlgModbus.h"

#include "framework/win32/DialogTemplate.h"
#include "framework/win32/Native.h"
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "tests/win32/NativeWindows.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using wintest::Children;
using wintest::PassiveDialogProc;
using wintest::PlacedRect;

UINT SystemDpi()
{
    const HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return static_cast<UINT>(dpi);
}

std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x"
           + std::to_string(r.bottom - r.top);
}

TEST(ProgramResources, WindowsShowTheProgramsIconAndTheManifestHolds)
{
    AfxWinInit();
    CDlgModbus console;
    ASSERT_TRUE(console.Create());
    const HWND window = NativeWindow(console);
    EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0) << "no icon in the title bar and task bar";
    EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0) << "no small icon";

    // The manifest binds Common Controls 6: the program's activation context
    // redirects comctl32.dll to that assembly.
    ACTCTX_SECTION_KEYED_DATA redirect{};
    redirect.cbSize = sizeof redirect;
    EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                         L"comctl32.dll", &redirect))
        << "comctl32.dll is not redirected: the controls would be drawn unthemed";

    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE)
        << "the windows would be stretched as bitmaps at 125-150 %";
}

class DpiLayout : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { AfxWinInit(); }
    const res::DialogTemplate& Template() const { return *res::FindDialogTemplate(GetParam()); }
};

// Every caption fits its control at the DPI the dialog is shown at: one line
// for a button, a group box or a label of one line's height.
TEST_P(DpiLayout, CaptionsFitTheirControls)
{
    const win32::DialogTemplateBuffer buffer(Template());
    const HWND dialog =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), buffer.Get(), nullptr, PassiveDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    const std::vector<HWND> children = Children(dialog);
    ASSERT_EQ(children.size(), Template().controls.size());
    const HDC dc = GetDC(dialog);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const res::ControlTemplate& c = Template().controls[i];
        if (c.caption.empty() || c.kind == res::ControlKind::Edit || c.kind == res::ControlKind::ComboBox
            || c.kind == res::ControlKind::IpAddress)
            continue;
        SCOPED_TRACE(::testing::Message() << '"' << c.caption << "\" at " << SystemDpi() << " DPI");
        const HGDIOBJ previous =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(children[i], WM_GETFONT, 0, 0)));
        const std::wstring text = win32::Widen(c.caption);
        RECT needed{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, DT_CALCRECT | DT_SINGLELINE);
        SelectObject(dc, previous);
        RECT client{};
        GetClientRect(children[i], &client);
        EXPECT_LE(needed.right, client.right) << "clipped on the right";
        EXPECT_LE(needed.bottom, client.bottom) << "clipped at the bottom";
    }
    ReleaseDC(dialog, dc);
    DestroyWindow(dialog);
}

// A move to a monitor of another scaling: the dialog at the new DPI is where
// Windows itself puts the template in a font of that many pixels (at 96 DPI,
// the 9-point font at 192 DPI is an 18-point one; at 144, at 96 a 6-point one).
TEST_P(DpiLayout, ChangeOfDpiLaysTheTemplateOutAgain)
{
    const UINT dpi = SystemDpi();
    // The prefix made for this run shows what it was asked for.
    if (const char* asked = std::getenv("KESTREL_WINE_DPI")) {
        ASSERT_EQ(dpi, static_cast<UINT>(std::atoi(asked)));
    }
    ASSERT_TRUE(dpi == 96 || dpi == 144) << dpi;
    const UINT newDpi = dpi == 96 ? 192 : 96;
    res::DialogTemplate scaled = Template();
    scaled.fontPoints = Template().fontPoints * static_cast<int>(newDpi) / static_cast<int>(dpi);
    const win32::DialogTemplateBuffer buffer(scaled);
    const HWND reference =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), buffer.Get(), nullptr, PassiveDialogProc, 0);
    ASSERT_NE(reference, nullptr);

    CDialog dlg(GetParam());
    ASSERT_TRUE(dlg.Create());
    const HWND window = NativeWindow(dlg);
    RECT suggested{40, 30, 0, 0};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&suggested));

    RECT got{}, want{};
    GetClientRect(window, &got);
    GetClientRect(reference, &want);
    EXPECT_EQ(Describe(got), Describe(want)) << "client area";
    GetWindowRect(window, &got);
    EXPECT_EQ(got.left, 40);
    EXPECT_EQ(got.top, 30);
    const std::vector<HWND> children = Children(window);
    const std::vector<HWND> expected = Children(reference);
    ASSERT_EQ(children.size(), expected.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const res::ControlTemplate& c = Template().controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(c.id) + ")");
        got = PlacedRect(window, children[i]);
        want = PlacedRect(reference, expected[i]);
        if (c.kind == res::ControlKind::ComboBox)  // the field's height follows the font
            got.bottom = want.bottom;
        EXPECT_EQ(Describe(got), Describe(want));
    }
    DestroyWindow(reference);
}

INSTANTIATE_TEST_SUITE_P(Templates, DpiLayout, ::testing::Values(IDD_MODBUS, IDD_DJCQ, IDD_PLSC),
                         [](const auto& info) { return "Template" + std::to_string(info.param); });

// The port list's item height is pixels at 96 DPI: scaled where it is shown,
// and again when the DPI changes.
TEST(DpiPixels, PortListItemHeightFollowsTheDpi)
{
    AfxWinInit();
    CDlgModbus console;
    ASSERT_TRUE(console.Create());
    const HWND window = NativeWindow(console);
    const HWND ports = GetDlgItem(window, IDC_CB_PORT);
    const LRESULT before = SendMessageW(ports, CB_GETITEMHEIGHT, 0, 0);
    SendMessageW(ports, CB_SETITEMHEIGHT, 0, before + 7);
    if (SendMessageW(ports, CB_GETITEMHEIGHT, 0, 0) == before)
        GTEST_SKIP() << "this system keeps a plain combo box's item height at its font's (Wine does)";
    console.m_cbPort.SetItemHeight(0, CDlgModbus::kPortItemHeight);
    const UINT dpi = SystemDpi();
    EXPECT_EQ(SendMessageW(ports, CB_GETITEMHEIGHT, 0, 0), MulDiv(15, static_cast<int>(dpi), 96));
    RECT suggested{0, 0, 0, 0};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(SendMessageW(ports, CB_GETITEMHEIGHT, 0, 0), 30);
}

}  // namespace
