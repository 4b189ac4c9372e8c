// Every template builds into widgets that match its control table: kind,
// caption, rectangle after the dialog-unit mapping, tab order, accessible
// names, and the window's own caption, size and boxes.
#include "res/DialogTemplates.h"
#include "res/Resource.h"
#include "tests/support/gui/GuiTest.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using res::ControlKind;

// The mapping worked out again from the font, the platform's way.
struct ExpectedUnits {
    explicit ExpectedUnits(const QFont& font)
    {
        const QFontMetrics fm(font);
        // The average character width: the advance of the 52 letters divided by 52 and rounded.
        baseX = std::lround(
            fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))
            / 52.0);
        // The full line height of the font is the vertical base.
        baseY = fm.height();
    }
    // Four horizontal dialog units per baseX; with baseX 7, 50 units are 50*7/4 = 87.5, rounded to
    // 88 pixels.
    int X(int u) const { return static_cast<int>(std::lround(u * baseX / 4.0)); }
    // Eight vertical dialog units per baseY; with baseY 16, 14 units are 14*16/8 = 28 pixels.
    int Y(int u) const { return static_cast<int>(std::lround(u * baseY / 8.0)); }
    long baseX;
    int baseY;
};

// Each case returns the cast's pointer converted to bool; for an edit, the multi-line style bit
// decides which widget class is expected.
bool IsKind(const QWidget* w, ControlKind kind, std::uint32_t style)
{
    switch (kind) {
    case ControlKind::GroupBox: return qobject_cast<const QGroupBox*>(w);
    case ControlKind::Label: return qobject_cast<const QLabel*>(w);
    case ControlKind::ComboBox: return qobject_cast<const ComboBoxWidget*>(w);
    case ControlKind::Edit:
        return (style & res::style::kMultiLine) ? qobject_cast<const MultiLineEdit*>(w) != nullptr
                                                : qobject_cast<const QLineEdit*>(w) != nullptr;
    case ControlKind::PushButton: return qobject_cast<const QPushButton*>(w);
    case ControlKind::IpAddress: return qobject_cast<const IpAddressWidget*>(w);
    }
    // Reached only for a kind value that none of the cases above names.
    return false;
}

// The dialog's own widgets in creation order: the controls.
std::vector<QWidget*> Controls(const CDialog& dlg)
{
    // Only direct children that are not top-level windows count; children() keeps creation order,
    // which the tests pair with the template's order.
    std::vector<QWidget*> out;
    for (QObject* child : Window(dlg).children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            out.push_back(w);
    }
    return out;
}

class TemplateTest : public testing::TestWithParam<int> {};

TEST_P(TemplateTest, EveryControlHasItsKindCaptionAndRectangle)
{
    // The parameter is a dialog id; nullptr means no template has it.
    const res::DialogTemplate* t = res::FindDialogTemplate(GetParam());
    ASSERT_NE(t, nullptr);
    CDialog dlg(t->id);
    ASSERT_TRUE(OpenDialog(dlg));
    const ExpectedUnits du(Window(dlg).font());
    // Both bases must be positive for the unit mapping to mean anything.
    ASSERT_GT(du.baseX, 0);
    ASSERT_GT(du.baseY, 0);

    const std::vector<QWidget*> widgets = Controls(dlg);
    // The counts must match before widgets and templates are paired by index.
    ASSERT_EQ(widgets.size(), t->controls.size());
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const res::ControlTemplate& c = t->controls[i];
        QWidget* w = widgets[i];
        SCOPED_TRACE(testing::Message()
                     << "control #" << i << " id " << c.id << " \"" << std::string(c.caption) << "\"");
        EXPECT_TRUE(IsKind(w, c.kind, c.style));
        EXPECT_TRUE(w->isVisible());
        // IDC_STATIC is shared by many controls, so it cannot be looked up by id.
        if (c.id != IDC_STATIC) {
            ASSERT_NE(dlg.GetDlgItem(c.id), nullptr);
            EXPECT_EQ(Widget(dlg, c.id), w);
        }
        // Group boxes, labels and buttons show their caption; edits and combo boxes start empty;
        // the IP address widget's text is not checked.
        if (c.kind == ControlKind::GroupBox || c.kind == ControlKind::Label
            || c.kind == ControlKind::PushButton) {
            EXPECT_EQ(ControlText(w), ToCString(c.caption));
        } else if (c.kind != ControlKind::IpAddress) {
            EXPECT_EQ(ControlText(w), QString());
        }
        const QRect g = w->geometry();
        EXPECT_EQ(g.x(), du.X(c.rect.x));
        EXPECT_EQ(g.y(), du.Y(c.rect.y));
        EXPECT_EQ(g.width(), du.X(c.rect.cx));
        if (c.kind == ControlKind::ComboBox) {
            // The template gives the opened list's height; the field is shorter.
            EXPECT_GT(g.height(), 0);
            EXPECT_LE(g.height(), du.Y(c.rect.cy));
        } else {
            EXPECT_EQ(g.height(), du.Y(c.rect.cy));
            // For controls other than combo boxes, MapDialogRect must give the same rectangle as
            // the recomputed mapping.
            EXPECT_EQ(ToQRect(dlg.MapDialogRect(c.rect)), g);
        }
        // No button may be the default or auto-default one.
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
    }
}

TEST_P(TemplateTest, TabOrderIsTemplateOrder)
{
    const res::DialogTemplate* t = res::FindDialogTemplate(GetParam());
    CDialog dlg(t->id);
    ASSERT_TRUE(OpenDialog(dlg));
    // The tab-stop controls' ids, in template order.
    std::vector<int> tabStops;
    for (const res::ControlTemplate& c : t->controls) {
        if (c.style & res::style::kTabStop)
            tabStops.push_back(c.id);
    }
    ASSERT_FALSE(tabStops.empty());
    // The first tab stop has the focus when the dialog opens.
    ASSERT_EQ(FocusedControl(dlg), Widget(dlg, tabStops.front()));
    // Runs one press past the last stop, so the final Tab wraps to the first; with 3 stops, Tab
    // #1, #2 and #3 expect stops[1], stops[2] and stops[0].
    for (std::size_t i = 1; i <= tabStops.size(); ++i) {
        PressKey(dlg, Qt::Key_Tab);
        const int expected = tabStops[i % tabStops.size()];
        EXPECT_EQ(FocusedControl(dlg), Widget(dlg, expected)) << "Tab #" << i << " to " << expected;
    }
    // From the first stop, Shift+Tab walks backwards through every stop: with 3 stops the expected
    // ones are stops[2], stops[1] and stops[0], ending where the walk began.
    for (std::size_t i = tabStops.size(); i-- > 0;) {
        PressKey(dlg, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(FocusedControl(dlg), Widget(dlg, tabStops[i])) << "Shift+Tab to " << tabStops[i];
    }
}

TEST_P(TemplateTest, FieldsCarryTheirLabelsAsAccessibleNames)
{
    const res::DialogTemplate* t = res::FindDialogTemplate(GetParam());
    CDialog dlg(t->id);
    ASSERT_TRUE(OpenDialog(dlg));
    const std::vector<QWidget*> widgets = Controls(dlg);
    // Maps each field's id to the caption of the label whose labelFor names it.
    std::map<int, QString> names;
    for (const res::ControlTemplate& c : t->controls) {
        if (c.labelFor != 0)
            names[c.labelFor] = ToQString(ToCString(c.caption));
    }
    // Only edits, combo boxes and IP address fields need a name from a label.
    for (const res::ControlTemplate& c : t->controls) {
        if (c.kind != ControlKind::Edit && c.kind != ControlKind::ComboBox
            && c.kind != ControlKind::IpAddress)
            continue;
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        ASSERT_TRUE(names.count(c.id)) << "no label names this field";
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Widget(dlg, c.id));
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name), names[c.id]);
    }
    // Labels and displays read out their text; the tree follows template order.
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(&Window(dlg));
    ASSERT_NE(dialog, nullptr);
    // Every control must appear as a child of the dialog's accessible object, in the same order as
    // Controls().
    ASSERT_EQ(dialog->childCount(), static_cast<int>(widgets.size()));
    for (int i = 0; i < dialog->childCount(); ++i) {
        QAccessibleInterface* child = dialog->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->object(), widgets[static_cast<std::size_t>(i)]) << "child " << i;
        if (auto* label = qobject_cast<QLabel*>(widgets[static_cast<std::size_t>(i)])) {
            EXPECT_EQ(child->role(), QAccessible::StaticText);
            EXPECT_EQ(child->text(QAccessible::Name), label->text());
        }
    }
}

TEST_P(TemplateTest, WindowHasItsCaptionFixedSizeAndBoxes)
{
    const res::DialogTemplate* t = res::FindDialogTemplate(GetParam());
    CDialog dlg(t->id);
    ASSERT_TRUE(OpenDialog(dlg));
    const ExpectedUnits du(Window(dlg).font());
    EXPECT_EQ(Window(dlg).windowTitle(), ToCString(t->caption));
    // The template's size in dialog units, mapped to pixels; a minimum and maximum equal to it
    // keep the window from being resized.
    const QSize client(du.X(t->cx), du.Y(t->cy));
    EXPECT_EQ(Window(dlg).size(), client);
    EXPECT_EQ(Window(dlg).minimumSize(), client);
    EXPECT_EQ(Window(dlg).maximumSize(), client);
    const Qt::WindowFlags flags = Window(dlg).windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Only the IDD_MODBUS window has a minimize button.
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), t->id == IDD_MODBUS);
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateTest, testing::Values(IDD_MODBUS, IDD_DJCQ, IDD_PLSC),
                         [](const testing::TestParamInfo<int>& info) {
                             // Test names end in the dialog's number, such as IDD_ followed by the
                             // id's value.
                             return "IDD_" + std::to_string(info.param);
                         });

TEST(DialogFont, IsAnInstalledCjkFaceAtNinePoints)
{
    CDialog dlg(IDD_MODBUS);
    ASSERT_TRUE(OpenDialog(dlg));
    // Must match the point size the templates declare.
    EXPECT_EQ(Window(dlg).font().pointSize(), res::kDialogFontPoints);
    const QFontMetrics fm(Window(dlg).font());
    // Every character of the console's texts has a glyph in the font.
    for (const res::ControlTemplate& c : res::FindDialogTemplate(IDD_MODBUS)->controls) {
        // Each character of every IDD_MODBUS caption must have a glyph in the dialog's font.
        for (QChar ch : ToQString(ToCString(c.caption)))
            EXPECT_TRUE(fm.inFont(ch)) << std::string(c.caption);
    }
}

TEST(DialogPlacement, OpensCentredOnTheScreen)
{
    CDialog dlg(IDD_DJCQ);  // smaller than the test screen
    ASSERT_TRUE(OpenDialog(dlg));
    // Centres are compared within the screen's available area, excluding space the system
    // reserves.
    const QRect screen = Window(dlg).screen()->availableGeometry();
    ASSERT_LT(Window(dlg).frameGeometry().width(), screen.width());
    // Allows one pixel either way for rounding when the window is centred.
    EXPECT_LE(std::abs(Window(dlg).frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(Window(dlg).frameGeometry().center().y() - screen.center().y()), 1);
}

TEST(DialogTemplate, UnknownNumberFailsTheModalRun)
{
    // 4242 has no template, so both the modal run and a modeless Create must fail.
    CDialog dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_FALSE(dlg.Create());
}

}  // namespace
