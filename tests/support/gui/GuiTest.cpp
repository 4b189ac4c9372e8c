/*
 * Drives the dialogs the way an operator would, reaching their widgets through Window(dlg).
 * OpenDialog shows a dialog without a modal loop. RunModal schedules the test body with a zero
 * timer so that it runs inside DoModal's loop, then cancels a dialog the body left open. The other
 * helpers click list items, type text or send keys to the focused widget, and find the dialog
 * control that holds the focus.
 */
#include "tests/support/gui/GuiTest.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {
// The limit for a combo's popup list to appear or to close.
constexpr int kPopupWaitMs = 2000;
}

bool OpenDialog(CDialog& dlg)
{
    if (!dlg.Create())
        return false;
    Window(dlg).activateWindow();
    return QTest::qWaitForWindowExposed(&Window(dlg));
}

int RunModal(CDialog& dlg, const std::function<void()>& body)
{
    // A zero-delay timer fires only once DoModal's event loop is running. The references it
    // captures stay valid because DoModal does not return before the timer has run.
    QTimer::singleShot(0, &Window(dlg), [&dlg, &body] {
        if (QTest::qWaitForWindowExposed(&Window(dlg)))
            body();
        // Rejecting ends the modal loop, so DoModal returns even when the body failed.
        if (Window(dlg).isVisible())
            Window(dlg).reject();
    });
    return dlg.DoModal();
}

bool PickFromList(ComboBoxWidget* combo, int index)
{
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The popup may appear only after events are processed, hence the wait.
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, kPopupWaitMs))
        return false;
    const QRect r = view->visualRect(view->model()->index(index, combo->modelColumn()));
    // An index with no item gives an invalid rectangle, and the function returns false without
    // clicking.
    if (!r.isValid())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // Succeeds only once the click has closed the popup.
    return QTest::qWaitFor([view] { return !view->isVisible(); }, kPopupWaitMs);
}

void TypeInto(QWidget* w, const QString& text)
{
    QWidget* target = w;
    if (auto* combo = qobject_cast<ComboBoxWidget*>(w))
        target = combo->lineEdit();
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(target, text);
}

void Retype(QWidget* w, const QString& text)
{
    auto* combo = qobject_cast<ComboBoxWidget*>(w);
    QLineEdit* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(w);
    if (!edit)
        return;
    edit->setFocus(Qt::OtherFocusReason);
    // Select all and Backspace clear the field as an operator would.
    if (!edit->text().isEmpty()) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    for (QChar ch : text) {
        // With Key_unknown the line edit inserts the event's text, so any single character,
        // Chinese included, arrives as typed.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &release);
    }
}

QStringList ListItems(const CComboBox& combo)
{
    QStringList out;
    for (int i = 0; i < combo.GetCount(); ++i) {
        CString text;
        combo.GetLBText(i, text);
        out << ToQString(text);
    }
    return out;
}

void TypeAtFocus(CDialog& dlg, const QString& text)
{
    for (QChar ch : text) {
        // The focus is looked up again for each key, because a key may move the focus to another
        // control.
        QWidget* target = Window(dlg).focusWidget();
        QTest::keyClick(target ? target : &Window(dlg), ch.toLatin1());
    }
}

void PressKey(CDialog& dlg, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = Window(dlg).focusWidget();
    QTest::keyClick(target ? target : &Window(dlg), key, modifiers);
}

QWidget* FocusedControl(const CDialog& dlg)
{
    QWidget* w = Window(dlg).focusWidget();
    // Climbs from the focused widget to its ancestor that is a direct child of the dialog; for
    // example, a combo's line edit gives the combo. The result is nullptr when the focus lies
    // outside the dialog.
    while (w && w->parentWidget() != &Window(dlg))
        w = w->parentWidget();
    return w;
}
