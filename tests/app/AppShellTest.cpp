// The application shell: InitInstance runs the console as the one main
// window and returns FALSE when it closes; F1 in any dialog asks for the
// dialog's help topic in the page named after the executable.
#include "app/Kestrel.h"
#include "res/Resource.h"
#include "tests/support/ScopedHook.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/MessageBoxProbe.h"
#include "ui/DlgModbus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

#include <optional>

namespace {

// The address the viewer was given, read strictly: it must be a valid URL.
QUrl AskedUrl(const CString& url) { return QUrl(ToQString(url), QUrl::StrictMode); }

// The three ways the test closes the console; every one of them must end InitInstance.
enum class CloseBy { Escape, EnterInDeviceAddress, CloseBox };

// The name serves as both the printed parameter and the generated test name.
struct CloseCase {
    const char* name;
    CloseBy how;
};
// gtest calls this to print the parameter in failure messages, so only the case name appears.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class InitInstanceRun : public testing::TestWithParam<CloseCase> {
    // Routes the console's port candidates to NoPorts through a scoped hook, so the list the
    // console builds comes from that function rather than from the machine.
    testsupport::ScopedHook<CDlgModbus::PortCandidates> m_ports{&CDlgModbus::SetPortCandidates, &NoPorts};
};

// InitInstance blocks while the console runs modally, so the test acts from a 10 ms timer whose
// ticks fire inside that modal loop. The timer records what it saw and closes the console in the
// parameter's way.
TEST_P(InitInstanceRun, RunsTheConsoleModallyAndEndsWhenItCloses)
{
    CDialog* seen = nullptr;
    bool wasMainWindow = false;
    QString caption;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* console = dynamic_cast<CDlgModbus*>(DialogOf(QApplication::activeModalWidget()));
        // Ticks before the console is a visible modal CDlgModbus do nothing. Once seen is set,
        // later ticks also do nothing, so the close is attempted only once.
        if (!console || !Window(*console).isVisible() || seen)
            return;
        seen = console;
        wasMainWindow = theApp.m_pMainWnd == console;
        caption = Window(*console).windowTitle();
        switch (GetParam().how) {
        case CloseBy::Escape: PressKey(*console, Qt::Key_Escape); break;
        case CloseBy::EnterInDeviceAddress:
            // Focus goes to the device-address field first; the case expects Return pressed there
            // to end the console like the other two ways.
            console->GetDlgItem(IDC_ED_DEVICEADDR)->SetFocus();
            PressKey(*console, Qt::Key_Return);
            break;
        case CloseBy::CloseBox: Window(*console).close(); break;
        }
    });
    // Started before InitInstance so its ticks are delivered by the modal loop that InitInstance
    // enters.
    poll.start(10);
    const BOOL result = theApp.InitInstance();
    poll.stop();

    EXPECT_EQ(result, FALSE);
    // ASSERT rather than EXPECT, because the remaining checks mean nothing if no tick ever found
    // the console.
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(wasMainWindow);
    EXPECT_EQ(caption, U("Modbus调试软件 V3"));
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);  // the console is gone with InitInstance
    // No modal widget may be left behind once the console has closed.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, InitInstanceRun,
                         testing::Values(CloseCase{"Escape", CloseBy::Escape},
                                         CloseCase{"EnterInDeviceAddress", CloseBy::EnterInDeviceAddress},
                                         CloseCase{"CloseBox", CloseBy::CloseBox}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST(AppObject, IsTheProcessApplication)
{
    EXPECT_EQ(AfxGetApp(), &theApp);
    // The application name is the test executable's name, app_tests, not a fixed product name.
    EXPECT_EQ(AfxGetAppName(), QStringLiteral("app_tests"));
}

// ---- help ----

struct HelpCase {
    const char* name;
    int templateId;
    Qt::KeyboardModifiers modifiers;
    // Whether SetUp writes a small HTML page at the help file path before F1 is pressed.
    bool helpFilePresent;
    // What the hooked viewer returns for each request.
    bool viewerStarts;
    const char* fragment;  // expected topic asked of the viewer, nullptr: none
    bool failureBox;       // "启动帮助失败。"
};
// Prints only the case name, as for CloseCase.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HelpKey : public testing::TestWithParam<HelpCase> {
protected:
    void SetUp() override
    {
        CDlgModbus::SetPortCandidates(&NoPorts);
        m_helpFile = ToQString(theApp.GetHelpFilePath());
        // TearDown deletes the help file, and a leftover file would turn the no-help-file case
        // into a present one, so the test refuses to run when one is already there.
        ASSERT_FALSE(QFileInfo::exists(m_helpFile)) << "stale help file " << m_helpFile.toStdString();
        if (GetParam().helpFilePresent) {
            QFile f(m_helpFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<html></html>");
        }
        // The hooked viewer records each URL instead of opening anything and answers with the
        // case's viewerStarts. It captures this, so TearDown unhooks it before the fixture goes
        // away.
        CWinApp::SetHelpViewer([this](const CString& url) {
            m_asked.push_back(AskedUrl(url));
            return GetParam().viewerStarts;
        });
    }
    void TearDown() override
    {
        // Unhooked first, so no later help request can reach a fixture that is being destroyed.
        CWinApp::SetHelpViewer(nullptr);
        QFile::remove(m_helpFile);
        CDlgModbus::SetPortCandidates(nullptr);
    }

    QString m_helpFile;
    // Every URL that F1 handed to the viewer, in order.
    std::vector<QUrl> m_asked;
};

TEST_P(HelpKey, AsksForTheDialogsTopic)
{
    const HelpCase& c = GetParam();
    // Only the dialog the case needs is constructed: a CDlgModbus for IDD_MODBUS, otherwise a
    // plain CDialog built from the template id. Both optionals outlive dlg's use.
    std::optional<CDlgModbus> console;
    std::optional<CDialog> tool;
    CDialog* dlg = nullptr;
    if (c.templateId == IDD_MODBUS)
        dlg = &console.emplace();
    else
        dlg = &tool.emplace(c.templateId);
    ASSERT_TRUE(OpenDialog(*dlg));

    // Created before F1 so it catches any message box the key raises.
    MessageBoxProbe probe;
    PressKey(*dlg, Qt::Key_F1, c.modifiers);

    // When a topic is expected, exactly one request must have been made: a file URL to the help
    // file path, with the topic as its fragment.
    if (c.fragment) {
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_TRUE(m_asked[0].isLocalFile());
        EXPECT_EQ(m_asked[0].toLocalFile(), m_helpFile);
        EXPECT_EQ(m_asked[0].fragment(), QString::fromLatin1(c.fragment));
    } else {
        EXPECT_TRUE(m_asked.empty());
    }
    if (c.failureBox) {
        ASSERT_EQ(probe.Count(), 1);
        EXPECT_EQ(probe.Last().text, U("启动帮助失败。"));
        EXPECT_EQ(probe.Last().caption, QStringLiteral("app_tests"));
        EXPECT_EQ(probe.Last().icon, QMessageBox::Warning);
        EXPECT_EQ(probe.Last().buttons, QStringList{U("确定")});
    } else {
        EXPECT_EQ(probe.Count(), 0);
    }
    // Whatever the outcome, the dialog stays open after F1.
    EXPECT_TRUE(Window(*dlg).isVisible());  // help never closes the dialog
}

// Traced examples: ConsoleNoHelpFile never reaches the viewer yet shows the warning.
// ConsoleViewerFails asks the viewer, which returns false, so the warning follows. With Shift or
// Ctrl held, neither a request nor a box occurs.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpKey,
    testing::Values(
        HelpCase{"ConsoleNoHelpFile", IDD_MODBUS, Qt::NoModifier, false, true, nullptr, true},
        HelpCase{"ConsoleViewerStarts", IDD_MODBUS, Qt::NoModifier, true, true, "topic-131211", false},
        HelpCase{"ConsoleViewerFails", IDD_MODBUS, Qt::NoModifier, true, false, "topic-131211", true},
        HelpCase{"WriteMultipleTopic", IDD_DJCQ, Qt::NoModifier, true, true, "topic-131210", false},
        HelpCase{"BatchGeneratorTopic", IDD_PLSC, Qt::NoModifier, true, true, "topic-131207", false},
        HelpCase{"ShiftF1IsNotHelp", IDD_MODBUS, Qt::ShiftModifier, true, true, nullptr, false},
        HelpCase{"CtrlF1IsNotHelp", IDD_MODBUS, Qt::ControlModifier, true, true, nullptr, false}),
    [](const testing::TestParamInfo<HelpCase>& info) { return info.param.name; });

TEST(HelpFile, IsTheExecutablesPathWithHtml)
{
    const QFileInfo exe(QApplication::applicationFilePath());
    EXPECT_EQ(theApp.GetHelpFilePath(), exe.dir().filePath(QStringLiteral("app_tests.html")));
    // 0x20000 + 139 = 131072 + 139 = 131211, the same topic-131211 the console cases expect. The
    // id passed in becomes the fragment number as it is, as topic-7 below shows.
    EXPECT_EQ(CWinApp::HelpTopicUrl("/opt/k/Kestrel.html", 0x20000 + 139),
              "file:///opt/k/Kestrel.html#topic-131211");
    // Characters a URL cannot hold as they are travel percent-encoded and
    // come back as the same path.
    const QString odd = U("/opt/帮助 #1/Kestrel.html");
    // The path holds a space, a '#' and non-ASCII characters. The strict parse and toLocalFile
    // must give the same path back, and the fragment must still be topic-7, not part of the path.
    const CString url = CWinApp::HelpTopicUrl(FromQString(odd), 7);
    EXPECT_EQ(AskedUrl(url).toLocalFile(), odd) << url.Utf8();
    EXPECT_EQ(AskedUrl(url).fragment(), QStringLiteral("topic-7"));
}

// Installed, the program is in bin/ and its page in share/kestrel/; a page
// beside the program still comes first, and with neither, F1 names the one
// beside the program (and complains).
TEST(HelpFile, FallsBackToTheSharedDataFolder)
{
    const QDir exeDir = QFileInfo(QApplication::applicationFilePath()).dir();
    const QString beside = exeDir.filePath(QStringLiteral("app_tests.html"));
    const QString sharedDir = QDir::cleanPath(exeDir.filePath(QStringLiteral("../share/kestrel")));
    const QString shared = sharedDir + QStringLiteral("/app_tests.html");
    ASSERT_FALSE(QFileInfo::exists(beside)) << "stale help file " << beside.toStdString();
    ASSERT_FALSE(QFileInfo::exists(shared)) << "stale help file " << shared.toStdString();
    ASSERT_TRUE(QDir().mkpath(sharedDir));
    struct Cleanup {
        QString beside, shared, sharedDir;
        ~Cleanup()
        {
            QFile::remove(beside);
            QFile::remove(shared);
            QDir().rmpath(sharedDir);  // only the folders left empty
        }
    } cleanup{beside, shared, sharedDir};
    // For an absent file, succeeds when it was removed or was never there. For a present one, the
    // write must put at least one byte down.
    auto place = [](const QString& path, bool present) {
        QFile f(path);
        if (!present)
            return f.remove() || !f.exists();
        return f.open(QIODevice::WriteOnly) && f.write("<html></html>") > 0;
    };

    struct Row {
        const char* name;
        bool besidePresent;
        bool sharedPresent;
        bool expectShared;
    };
    // The shared page is chosen only when it exists and the page beside the program does not. With
    // neither page present, the path beside the program is returned.
    const Row rows[] = {
        {"neither", false, false, false},
        {"shared only", false, true, true},
        {"both", true, true, false},
        {"beside only", true, false, false},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(place(beside, row.besidePresent)) << row.name;
        ASSERT_TRUE(place(shared, row.sharedPresent)) << row.name;
        // The rows run in sequence on the same two files, so each row's place calls must fully set
        // both files.
        EXPECT_EQ(theApp.GetHelpFilePath(), row.expectShared ? shared : beside) << row.name;
    }

    // F1 in the installed layout asks the viewer for the shared page.
    ASSERT_TRUE(place(beside, false));
    ASSERT_TRUE(place(shared, true));
    std::vector<QUrl> asked;
    // Every request is recorded and reported as started, so no failure box is expected.
    testsupport::ScopedHook help(&CWinApp::SetHelpViewer, [&asked](const CString& url) {
        asked.push_back(AskedUrl(url));
        return true;
    });
    testsupport::ScopedHook ports(&CDlgModbus::SetPortCandidates, &NoPorts);
    {
        // The console lives in its own scope, so it has closed before the recorded request is
        // checked.
        CDlgModbus console;
        ASSERT_TRUE(OpenDialog(console));
        MessageBoxProbe probe;
        PressKey(console, Qt::Key_F1);
        EXPECT_EQ(probe.Count(), 0);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].toLocalFile(), shared);
    EXPECT_EQ(asked[0].fragment(), QStringLiteral("topic-131211"));
}

}  // namespace
