// The console's commands driven through its real widgets: the serial toggle
// over a socat pair, register writes and reads against a libmodbus RTU peer
// (or a raw one for replies no server sends), the register-name labels and
// the TCP connection on 127.0.0.1.
#include "link/LinkUtil.h"
#include "res/Resource.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ModbusPeer.h"
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScopedHook.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/MessageBoxProbe.h"
#include "tests/ui/ConsoleOnPair.h"
#include "ui/DlgModbus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using consoletest::Bytes;
using consoletest::Cmd;
using consoletest::Hex;

// Only the Refusals test uses this wait, and it passes only if no request arrived in that time, so
// shortening it could let a late frame go unnoticed.
constexpr auto kNoRequestWait = 150ms;  // several of the raw peer's quiet gaps
// Upper bound for waits that expect a request, whether sent through ComWrite or by a console
// command.
constexpr auto kRequestWait = 2s;

// The console on the A end of a fresh pair, listed as its only port.
class ConsoleCommands : public consoletest::ConsoleOnPair {
protected:
    // CommandButton maps Write to IDC_BTN_WRITE and Read to IDC_BTN_READ, then the real button is
    // clicked.
    void Run(Cmd cmd) { Click(CommandButton(cmd)); }

    // An ASSERT inside a void helper returns only from Pick, so after a failed pick the calling
    // test goes on with the fatal failure recorded.
    void Pick(int id, int index) { ASSERT_TRUE(PickFromList(Item<ComboBoxWidget>(m_dlg, id), index)); }

    // For example, OpenStatus("9600", "无校验") gives the A end's name followed by " 9600 8 无校验 1".
    // Data bits and stop bits are written as 8 and 1 because those lists hold one entry each.
    QString OpenStatus(const char* baud, const char* parity) const
    {
        return QString::fromStdString(m_pair.NameA()) + " " + baud + " 8 " + U(parity) + " 1";
    }

    // One application message box with this text, answered OK.
    static void ExpectOneMessage(const MessageBoxProbe& probe, const char* text)
    {
        // The count is asserted first so that Last() is never called on an empty list, where
        // back() would be undefined.
        ASSERT_EQ(probe.Count(), 1);
        EXPECT_EQ(probe.Last().text, U(text));
        // A refusal carries the application name as its caption, unlike the close question, which
        // carries its own caption.
        EXPECT_EQ(probe.Last().caption, AfxGetAppName());
        EXPECT_EQ(probe.Last().icon, QMessageBox::Warning);
        EXPECT_EQ(probe.Last().buttons, QStringList{U("确定")});
    }
};

// Joins the fixture with gtest's parameter interface, so each table test gets the pair and the
// open dialog, and GetParam() returns a row.
template <class Row>
class ConsoleCommandsTable : public ConsoleCommands, public testing::WithParamInterface<Row> {};

template <class Row>
std::string RowName(const testing::TestParamInfo<Row>& info)
{
    // Each instance is named after its row, so names in a table must be unique and made only of
    // letters, digits and underscores.
    return info.param.name;
}

// ---- Opening and closing the serial port ----

TEST_F(ConsoleCommands, OpenShowsTheSettingsAndCloseAsksFirst)
{
    // A libmodbus peer on the B end, so the request written later while the port stays open has
    // something to record it.
    testsupport::ModbusPeer peer(m_pair.PathB());
    OpenPort();
    EXPECT_EQ(Text(IDC_ST_STATUS), OpenStatus("9600", "无校验"));
    EXPECT_EQ(Text(IDC_BTN_OPENPORT), U("关闭串口"));
    EXPECT_EQ(m_dlg.m_strPort, QString::fromStdString(m_pair.NameA()));

    // Typed but not yet saved: the close refresh puts the stored "1" back.
    Retype(IDC_ED_DEVICEADDR, "77");

    // Cancel for the first box: the close is declined, and everything stays as it was, including
    // the typed but unsaved address.
    MessageBoxProbe probe(QMessageBox::Cancel);
    Click(IDC_BTN_OPENPORT);
    ASSERT_EQ(probe.Count(), 1);
    EXPECT_EQ(probe.Last().text, U("是否关闭串口？"));
    EXPECT_EQ(probe.Last().caption, U("串口"));
    EXPECT_EQ(probe.Last().icon, QMessageBox::Question);
    EXPECT_EQ(probe.Last().buttons, QStringList({U("确定"), U("取消")}));
    EXPECT_EQ(m_dlg.m_bPortOpen, TRUE);
    EXPECT_EQ(Text(IDC_ST_STATUS), OpenStatus("9600", "无校验"));
    EXPECT_EQ(Text(IDC_BTN_OPENPORT), U("关闭串口"));
    EXPECT_EQ(Text(IDC_ED_DEVICEADDR), "77");
    // Still open: a request still reaches the peer.
    const std::uint8_t request[] = {0x01, 0x03, 0x00, 0x01, 0x00, 0x01, 0xD5, 0xCA};
    // Writes through the link rather than the console, to show that the port is still held after
    // the declined close. The frame reads one register at 1 from device 1, with CRC D5 CA.
    EXPECT_EQ(ComWrite(request, sizeof request), static_cast<int>(sizeof request));
    EXPECT_TRUE(peer.WaitForRequests(1, kRequestWait));

    // The same probe now answers OK. Count reaches 2 because the probe keeps every box it has
    // seen.
    probe.SetAnswer(QMessageBox::Ok);
    Click(IDC_BTN_OPENPORT);
    ASSERT_EQ(probe.Count(), 2);
    ExpectClosed();
    // The close refreshes the controls from the members, so the typed 77 gives way to the stored
    // 1.
    EXPECT_EQ(Text(IDC_ED_DEVICEADDR), "1");
    EXPECT_EQ(m_dlg.m_strDeviceAddr, "1");

    // And it opens again.
    OpenPort();
    EXPECT_EQ(Text(IDC_ST_STATUS), OpenStatus("9600", "无校验"));
}

// A baud or parity box left with no selected entry: typed text.
struct Choice {
    // With pick at -1 and typed at nullptr, the box keeps its start-up entry. A pick of 0 or more
    // takes precedence over typed text.
    int pick = -1;                // list index the operator picks
    const char* typed = nullptr;  // or text typed over the field
};

struct SettingsRow {
    const char* name;
    Choice baud;
    Choice parity;
    // Appended to the A end's name to form the expected status line.
    const char* status;  // nullptr: the open is refused
    // Why the link refused it; None: the console refused the text itself
    // and never asked the link.
    LinkFailure link = LinkFailure::None;
};
// Lets gtest print a failing row by its name instead of dumping its bytes.
void PrintTo(const SettingsRow& row, std::ostream* os) { *os << row.name; }

using OpenSettings = ConsoleCommandsTable<SettingsRow>;

TEST_P(OpenSettings, OpenOnlyWithADefinedRateAndParity)
{
    const SettingsRow& row = GetParam();
    // The baud choice is applied before the parity choice. Each one is picked, typed, or left
    // alone.
    for (const auto& [id, choice] :
         {std::pair{IDC_CB_BAUD, row.baud}, std::pair{IDC_CB_PARITY, row.parity}}) {
        if (choice.pick >= 0)
            Pick(id, choice.pick);
        else if (choice.typed)
            Retype(id, U(choice.typed));
    }
    MessageBoxProbe probe;
    Click(IDC_BTN_OPENPORT);
    // A null status marks a refused open: one warning, the link's record equal to row.link, and
    // the port closed.
    if (!row.status) {
        ExpectOneMessage(probe, "打开串口失败");
        EXPECT_EQ(LinkLastFailure().reason, row.link);
        ExpectClosed();
        return;
    }
    // An accepted setting opens without any box.
    EXPECT_EQ(probe.Count(), 0);
    EXPECT_EQ(m_dlg.m_bPortOpen, TRUE);
    EXPECT_EQ(Text(IDC_ST_STATUS), QString::fromStdString(m_pair.NameA()) + U(row.status));
    EXPECT_EQ(Text(IDC_BTN_OPENPORT), U("关闭串口"));
}

// Baud index 3 is 19200 in the 4800, 9600, 14400, 19200 list. "2147483647" is the largest int and
// opens, while "2147483648", one past it, is refused, as are a trailing blank, a minus sign, zero
// and empty text. Typed parity must match an entry exactly, so a part of a name or a name with a
// trailing blank is refused.
INSTANTIATE_TEST_SUITE_P(
    Console, OpenSettings,
    // Only "无校验" can open here: a pseudo-terminal drops parity, which the
    // link reports as a failed open.
    testing::Values(SettingsRow{"ListedRate", {3}, {0}, " 19200 8 无校验 1"},
                    SettingsRow{"OddParityDroppedByThePty", {}, {1}, nullptr, LinkFailure::ParityNotKept},
                    SettingsRow{"TypedRateOffTheList", {-1, "250000"}, {}, " 250000 8 无校验 1"},
                    SettingsRow{"LargestIntRate", {-1, "2147483647"}, {}, " 2147483647 8 无校验 1"},
                    SettingsRow{"RatePastTheIntRange", {-1, "2147483648"}, {}, nullptr},
                    SettingsRow{"TwentyDigitRate", {-1, "12345678901234567890"}, {}, nullptr},
                    SettingsRow{"TypedParityName", {}, {-1, "无校验"}, " 9600 8 无校验 1"},
                    SettingsRow{"RateWithLetters", {-1, "96OO"}, {}, nullptr},
                    SettingsRow{"RateWithTrailingBlank", {-1, "9600 "}, {}, nullptr},
                    SettingsRow{"NegativeRate", {-1, "-9600"}, {}, nullptr},
                    SettingsRow{"ZeroRate", {-1, "0"}, {}, nullptr},
                    SettingsRow{"EmptyRate", {-1, ""}, {}, nullptr},
                    SettingsRow{"PartOfAParityName", {}, {-1, "奇"}, nullptr},
                    SettingsRow{"ParityNameWithBlank", {}, {-1, "无校验 "}, nullptr}),
    RowName<SettingsRow>);

TEST_F(ConsoleCommands, PortHeldByAnotherProcessIsNotOpened)
{
    // Holding() confirms that the other process really has the A end before the click; without it
    // the test would check nothing.
    testsupport::PortHolder other(m_pair.PathA());
    ASSERT_TRUE(other.Holding());
    {
        // This probe is scoped so that it counts only the open's box and is gone before the
        // refusal probes below are created.
        MessageBoxProbe probe;
        Click(IDC_BTN_OPENPORT);
        ExpectOneMessage(probe, "打开串口失败");
        // The console opens it as /dev/pts/<n>, not by the holder's path and
        // its lock: the holder's exclusive open is what refuses.
        EXPECT_EQ(LinkLastFailure().reason, LinkFailure::PortBusy);
        ExpectClosed();
    }

    // The register commands keep refusing.
    Retype(IDC_ED_WRITEVALUE, "5");
    Retype(IDC_ED_READCOUNT, "1");
    // Both inputs are filled, so the closed port is the only failing check. Each command gets a
    // fresh probe, so each refusal counts as exactly one box.
    for (Cmd cmd : {Cmd::Write, Cmd::Read}) {
        MessageBoxProbe refusal;
        Run(cmd);
        ExpectOneMessage(refusal, "请先连接设备");
    }
    EXPECT_EQ(Text(IDC_ED_WRITESENT), "");
    EXPECT_EQ(Text(IDC_ED_READSENT), "");
}

TEST(ConsoleWithoutPort, OpenAsksForAPort)
{
    // The hook's lambda hands the dialog an empty candidate list. The pair fixture is not used
    // here because it would offer a port.
    testsupport::ScopedHook ports(&CDlgModbus::SetPortCandidates, [] { return std::vector<std::string>{}; });
    CDlgModbus dlg;
    ASSERT_TRUE(OpenDialog(dlg));
    MessageBoxProbe probe;
    QTest::mouseClick(Item<QPushButton>(dlg, IDC_BTN_OPENPORT), Qt::LeftButton);
    ASSERT_EQ(probe.Count(), 1);
    EXPECT_EQ(probe.Last().text, U("打开串口不能为空"));
    EXPECT_EQ(dlg.m_bPortOpen, FALSE);
    EXPECT_EQ(dlg.GetDlgItem(IDC_ST_STATUS)->GetWindowText(), U("串口关闭状态"));
}

// ---- Register write and read ----

TEST_F(ConsoleCommands, WorkedWriteAndReadGetThePeersReplies)
{
    // Registers 0 to 3 stay 0, and registers 4 to 19 hold 0x0100 to 0x010F, so a read of 16
    // registers from 4 returns 01 00 up to 01 0F.
    testsupport::ModbusPeerOptions options;
    options.registers.assign(20, 0);
    for (std::uint16_t r = 4; r < 20; ++r)
        options.registers[r] = static_cast<std::uint16_t>(0x0100 + r - 4);
    testsupport::ModbusPeer peer(m_pair.PathB(), options);
    OpenPort();

    // Write of 5 to register 1 of device 1; the server echoes the request.
    Retype(IDC_ED_WRITEVALUE, "5");
    Run(Cmd::Write);
    // Device 01, function 06, register 00 01, value 00 05, then the CRC 18 09.
    EXPECT_EQ(Text(IDC_ED_WRITESENT), "01 06 00 01 00 05 18 09 ");
    EXPECT_EQ(Text(IDC_ED_WRITEREPLY), "01 06 00 01 00 05 18 09 ");
    EXPECT_EQ(peer.Register(1), 5);

    // Read of 0x10 registers from register 4: 32 data bytes and the CRC.
    Pick(IDC_CB_READREG, 3);
    // The quantity is read as hex: "10" is sent as 00 10, which is 16 registers, so the reply's
    // byte count is 20 (32 bytes).
    Retype(IDC_ED_READCOUNT, "10");
    Run(Cmd::Read);
    EXPECT_EQ(Text(IDC_ED_READSENT), "01 03 00 04 00 10 05 C7 ");
    EXPECT_EQ(Text(IDC_ED_READREPLY), "01 03 20 01 00 01 01 01 02 01 03 01 04 01 05 01 06 01 07 01 08 01 09 "
                                      "01 0A 01 0B 01 0C 01 0D 01 0E 01 0F 3F 9A ");
    // The read leaves the write area alone.
    EXPECT_EQ(Text(IDC_ED_WRITEREPLY), "01 06 00 01 00 05 18 09 ");
    // Exactly the write and the read reached the server, with neither one repeated.
    ASSERT_EQ(peer.Requests().size(), 2u);
}

struct ExchangeRow {
    const char* name;
    Cmd cmd;
    const char* deviceAddr;
    const char* regCode;  // typed over the register box; nullptr keeps "01"
    const char* input;    // value or quantity
    Bytes reply;          // what the raw peer answers
    const char* sent;
    const char* shown;
};
void PrintTo(const ExchangeRow& row, std::ostream* os) { *os << row.name; }

using Exchanges = ConsoleCommandsTable<ExchangeRow>;

TEST_P(Exchanges, SendTheLowBytesAndShowTheReplyAsItCame)
{
    const ExchangeRow& row = GetParam();
    testsupport::ModbusPeerOptions options;
    // The raw peer answers every request with these bytes, so the reply box must show them
    // exactly, even when they are short or not a Modbus frame.
    options.rawReply = row.reply;
    testsupport::ModbusPeer peer(m_pair.PathB(), options);
    OpenPort();
    const bool write = row.cmd == Cmd::Write;
    Retype(IDC_ED_DEVICEADDR, row.deviceAddr);
    // A null regCode leaves the register box at its start-up "01".
    if (row.regCode)
        Retype(write ? IDC_CB_WRITEREG : IDC_CB_READREG, row.regCode);
    Retype(write ? IDC_ED_WRITEVALUE : IDC_ED_READCOUNT, row.input);

    MessageBoxProbe probe;
    Run(row.cmd);
    EXPECT_EQ(probe.Count(), 0);
    EXPECT_EQ(Text(write ? IDC_ED_WRITESENT : IDC_ED_READSENT), row.sent);
    EXPECT_EQ(Text(write ? IDC_ED_WRITEREPLY : IDC_ED_READREPLY), row.shown);
    ASSERT_TRUE(peer.WaitForRequests(1, kRequestWait));
    // Compares the bytes on the line with the text shown as sent, so the display and the wire
    // cannot disagree unnoticed.
    EXPECT_EQ(Hex(peer.Requests()[0]), row.sent) << "the bytes on the line";
}

// "300" is 0x12C and is sent as 2C, and "abc" is sent as 00. The register "1FF" is sent as FF,
// "0a" as 0A, and empty text as 00. The value "1234" is sent as 00 34, the low byte of 0x1234, so
// the value is read as hex. Blanks are sent as 00.
INSTANTIATE_TEST_SUITE_P(
    Console, Exchanges,
    testing::Values(
        ExchangeRow{"AddressAbove255",
                    Cmd::Write,
                    "300",
                    nullptr,
                    "5",
                    {0x2C, 0x06},
                    "2C 06 00 01 00 05 1E 74 ",
                    "2C 06 "},
        ExchangeRow{"AddressOfLetters",
                    Cmd::Read,
                    "abc",
                    "04",
                    "10",
                    {0x00, 0x03},
                    "00 03 00 04 00 10 04 16 ",
                    "00 03 "},
        ExchangeRow{
            "RegisterAboveFF", Cmd::Write, "1", "1FF", "5", {0x01}, "01 06 00 FF 00 05 79 F9 ", "01 "},
        ExchangeRow{
            "LowerCaseRegister", Cmd::Write, "1", "0a", "5", {0x01}, "01 06 00 0A 00 05 69 CB ", "01 "},
        ExchangeRow{"EmptyRegister", Cmd::Write, "1", "", "5", {0x01}, "01 06 00 00 00 05 49 C9 ", "01 "},
        ExchangeRow{
            "ValueAboveFF", Cmd::Write, "1", nullptr, "1234", {0x01}, "01 06 00 01 00 34 D9 DD ", "01 "},
        ExchangeRow{
            "ValueOfBlanks", Cmd::Write, "1", nullptr, "  ", {0x01}, "01 06 00 01 00 00 D8 0A ", "01 "},
        ExchangeRow{"ReplyBytesAbove7F",
                    Cmd::Read,
                    "1",
                    "1F",
                    "1",
                    {0x80, 0xFF, 0x7F, 0x00},
                    "01 03 00 1F 00 01 B5 CC ",
                    "80 FF 7F 00 "}),
    RowName<ExchangeRow>);

TEST_F(ConsoleCommands, ReplyBeyond128BytesShowsItsRestNextTime)
{
    // 150 bytes, 00 to 95 hex. The first display stops after 128 of them (00 to 7F), and 80 to 95
    // remain.
    Bytes flood(150);
    std::iota(flood.begin(), flood.end(), std::uint8_t{0});
    testsupport::ModbusPeerOptions options;
    options.rawReply = flood;
    testsupport::ModbusPeer peer(m_pair.PathB(), options);
    OpenPort();
    Retype(IDC_ED_WRITEVALUE, "5");

    Run(Cmd::Write);
    EXPECT_EQ(Text(IDC_ED_WRITEREPLY), Hex(flood.data(), 128));
    // The 22 bytes left over lead the next receive display.
    Run(Cmd::Write);
    // startsWith is used because the second write's own reply follows the leftover bytes. On
    // failure the box's whole text is printed.
    EXPECT_TRUE(Text(IDC_ED_WRITEREPLY).startsWith(Hex(flood.data() + 128, 22)))
        << Text(IDC_ED_WRITEREPLY).toStdString();
}

using Silence = ConsoleCommandsTable<Cmd>;

TEST_P(Silence, NoDeviceEmptiesTheReceiveBoxWithoutAMessage)
{
    // No peer is started, so nothing on the B end answers.
    const bool write = GetParam() == Cmd::Write;
    OpenPort();
    Retype(write ? IDC_ED_WRITEVALUE : IDC_ED_READCOUNT, "1");
    const int replyBox = write ? IDC_ED_WRITEREPLY : IDC_ED_READREPLY;
    // The box is filled first so the test can tell that the command emptied it rather than leaving
    // it untouched.
    Retype(replyBox, "01 02 ");  // an earlier reply

    MessageBoxProbe probe;
    Run(GetParam());
    EXPECT_EQ(probe.Count(), 0);
    EXPECT_EQ(Text(replyBox), "");
    // With an input of 1, the write is sent as 01 06 00 01 00 01 with CRC 19 CA, and the read as
    // 01 03 00 01 00 01 with CRC D5 CA.
    EXPECT_EQ(Text(write ? IDC_ED_WRITESENT : IDC_ED_READSENT),
              write ? "01 06 00 01 00 01 19 CA " : "01 03 00 01 00 01 D5 CA ");
}

INSTANTIATE_TEST_SUITE_P(Console, Silence, testing::Values(Cmd::Write, Cmd::Read),
                         [](const testing::TestParamInfo<Cmd>& info) {
                             // Gives the two instances the readable names Write and Read.
                             return info.param == Cmd::Write ? std::string("Write") : std::string("Read");
                         });

struct RefusalRow {
    const char* name;
    Cmd cmd;
    bool portOpen;
    const char* deviceAddr;
    const char* input;  // value or quantity
    const char* message;
};
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

using Refusals = ConsoleCommandsTable<RefusalRow>;

TEST_P(Refusals, FirstFailedCheckShowsItsMessageAndNothingIsSent)
{
    const RefusalRow& row = GetParam();
    // A peer is present, so any request that did get sent would be recorded.
    testsupport::ModbusPeer peer(m_pair.PathB());
    if (row.portOpen)
        OpenPort();
    const bool write = row.cmd == Cmd::Write;
    Retype(IDC_ED_DEVICEADDR, row.deviceAddr);
    Retype(write ? IDC_ED_WRITEVALUE : IDC_ED_READCOUNT, row.input);

    MessageBoxProbe probe;
    Run(row.cmd);
    ExpectOneMessage(probe, row.message);
    EXPECT_EQ(Text(write ? IDC_ED_WRITESENT : IDC_ED_READSENT), "");
    EXPECT_FALSE(peer.WaitForRequests(1, kNoRequestWait));
}

// A closed port is refused before an empty value is noticed. An empty device address on an open
// port gets the same connect message as a closed port. An empty value and an empty quantity each
// have their own message.
INSTANTIATE_TEST_SUITE_P(
    Console, Refusals,
    testing::Values(RefusalRow{"ClosedPortAndNoValue", Cmd::Write, false, "1", "", "请先连接设备"},
                    RefusalRow{"ClosedPortAllFilled", Cmd::Read, false, "1", "10", "请先连接设备"},
                    RefusalRow{"NoDeviceAddress", Cmd::Write, true, "", "5", "请先连接设备"},
                    RefusalRow{"NoValue", Cmd::Write, true, "1", "", "请填写数值"},
                    RefusalRow{"NoQuantity", Cmd::Read, true, "1", "", "请填写数量"}),
    RowName<RefusalRow>);

// ---- Register-name labels ----

struct LabelRow {
    const char* name;
    int combo;
    int pick;           // list index picked, or -1
    const char* typed;  // text typed instead
    int label;
    const char* shown;
};
void PrintTo(const LabelRow& row, std::ostream* os) { *os << row.name; }

using Labels = ConsoleCommandsTable<LabelRow>;

TEST_P(Labels, FollowTheCodeInTheBox)
{
    const LabelRow& row = GetParam();
    // Rows with a pick leave typed as nullptr, and that text is never used.
    if (row.pick >= 0)
        Pick(row.combo, row.pick);
    else
        Retype(row.combo, row.typed);
    EXPECT_EQ(Text(row.label), U(row.shown));
}

// Index 10 of the write list is 0B. Typed "0A" matches an entry, but "0a" and "1" (not "01") give
// an empty label. So does "05" in the read box, whose list stops at 04.
INSTANTIATE_TEST_SUITE_P(
    Console, Labels,
    testing::Values(
        LabelRow{"WritePicked0B", IDC_CB_WRITEREG, 10, nullptr, IDC_ST_WRITEREGNAME, "循环播放一段语音"},
        LabelRow{"ReadPicked04", IDC_CB_READREG, 3, nullptr, IDC_ST_READREGNAME, "读取当前播放状态"},
        LabelRow{"WriteTyped0A", IDC_CB_WRITEREG, -1, "0A", IDC_ST_WRITEREGNAME, "停止播放"},
        LabelRow{"WriteTypedLowerCase0a", IDC_CB_WRITEREG, -1, "0a", IDC_ST_WRITEREGNAME, ""},
        LabelRow{"WriteTyped1", IDC_CB_WRITEREG, -1, "1", IDC_ST_WRITEREGNAME, ""},
        LabelRow{"ReadTypedWriteOnlyCode", IDC_CB_READREG, -1, "05", IDC_ST_READREGNAME, ""}),
    RowName<LabelRow>);

// ---- TCP connection on 127.0.0.1 ----

enum class Peer { None, Refusing, Listening };

struct TcpRow {
    const char* name;
    bool address;         // 127.0.0.1 typed, else the field stays blank
    Peer peer;            // None: the port field stays empty
    const char* message;  // nullptr: none
    LinkFailure reason;   // the link's record after the press
};
void PrintTo(const TcpRow& row, std::ostream* os) { *os << row.name; }

using TcpConnection = ConsoleCommandsTable<TcpRow>;

TEST_P(TcpConnection, ChecksThenConnectsWithoutTouchingTheSerialState)
{
    const TcpRow& row = GetParam();
    // An optional, so rows with Peer::None start no listener and leave the port field empty.
    std::optional<testsupport::LoopbackListener> peer;
    if (row.peer != Peer::None) {
        peer.emplace(row.peer == Peer::Listening ? testsupport::LoopbackListener::Accepting
                                                 : testsupport::LoopbackListener::Refusing);
        ASSERT_TRUE(peer->Ok());
        Retype(IDC_ED_TCPPORT, QString::fromStdString(peer->PortText()));
    }
    if (row.address) {
        auto* ip = Item<IpAddressWidget>(m_dlg, IDC_IP_ADDRESS);
        const char* octets[] = {"127", "0", "0", "1"};
        // Each of the kFields octets is typed into its own field, as an operator would do.
        for (int i = 0; i < IpAddressWidget::kFields; ++i)
            TypeInto(ip->field(i), octets[i]);
        ASSERT_EQ(ip->text(), "127.0.0.1");
    }

    {
        MessageBoxProbe probe;
        Click(IDC_BTN_CONNECT);
        // Rows with a message expect one warning, and the Listening row expects no box at all.
        if (row.message)
            ExpectOneMessage(probe, row.message);
        else
            EXPECT_EQ(probe.Count(), 0);
        EXPECT_EQ(LinkLastFailure().reason, row.reason);
        // Even a TCP connection that succeeds leaves the serial state closed.
        ExpectClosed();
    }

    // A TCP connection is no device connection for the register commands.
    Retype(IDC_ED_WRITEVALUE, "5");
    MessageBoxProbe refusal;
    Run(Cmd::Write);
    ExpectOneMessage(refusal, "请先连接设备");
}

// The address is checked before the port, and the link is asked only once both are filled.
INSTANTIATE_TEST_SUITE_P(
    Console, TcpConnection,
    // None before the link is asked, or when it connects.
    testing::Values(TcpRow{"NoAddressNoPort", false, Peer::None, "请填写IP地址", LinkFailure::None},
                    TcpRow{"NoPort", true, Peer::None, "请填写端口号", LinkFailure::None},
                    TcpRow{"NothingListening", true, Peer::Refusing, "网络设备连接失败",
                           LinkFailure::ConnectRefused},
                    TcpRow{"Listening", true, Peer::Listening, nullptr, LinkFailure::None}),
    RowName<TcpRow>);

}  // namespace
