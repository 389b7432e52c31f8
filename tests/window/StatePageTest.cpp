// The state page, the tray icon and the window's keys, close box and exit,
// drawn from given snapshots on the offscreen platform.
#include "UnusedPort.h"
#include "WindowFixture.h"

#include "platform/HomeDir.h"
#include "window/FormMain.h"
#include "window/StatePage.h"
#include "window/TrayIcon.h"
#include "window/WindowShell.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// Times are counted in days, so an hour is 1/24 and a minute 1/1440. Running uses them to put the
// run start 25 minutes before Now.
constexpr double Hour = 1.0 / 24;
constexpr double Minute = Hour / 60;

// Builds a running snapshot with distinct counter values, so each label can be matched to the
// field it shows. Only cycles changes between calls: the tray test expects different pictures for
// 7 and for 8.
TServiceSnapshot Running(std::int32_t cycles)
{
    TServiceSnapshot s;
    // Work time is Now minus RunStartTime. Here that is 25 minutes, which the page shows as
    // 00:25:00.
    s.Now = 45000.5;
    s.ControlRunFlag = true;
    s.CycleCount = cycles;
    s.ErrorCount = 2;
    s.RunStartTime = s.Now - 25 * Minute;
    s.jumo_cycle_count = 31;
    s.itm22_cycle_count = 32;
    s.trm202_cycle_count = 33;
    // A zero poll time marks a device never read. The grid shows an empty cell for it.
    s.LastPollTime = {EncodeDateTime({2013, 12, 10, 14, 3, 7}), 0, EncodeDateTime({2013, 12, 10, 14, 3, 8})};
    // Error counts per device, in the grid's row order: row 2 shows 17 and row 3 shows 4.
    s.PollErrors = {0, 17, 4};
    return s;
}

// Returns the active text colour of the label, which the tests compare against the expected red,
// green or navy.
QColor TextColor(const QLabel& label)
{
    return label.palette().color(QPalette::Active, QPalette::WindowText);
}

// Each test gets a window from TWindowFixture. Cell dereferences the grid item directly, so it
// assumes the page has filled that row and column.
class StatePageTest : public ::testing::Test, public TWindowFixture {
protected:
    TStatePage& Page() { return *Form().TabSheet2; }
    QString Cell(int row, int column) { return Page().StringGrid_state->item(row, column)->text(); }
};

TEST_F(StatePageTest, StoppedShowsRedStateStartEnabledAndNoWorkTime)
{
    // A default snapshot is a stopped service with no run flag and no start time. Work time and
    // poll times come out empty, and the tray gets picture 0.
    Form().ShowSnapshot(TServiceSnapshot{});
    EXPECT_EQ(Page().LabelThreadInfo->text(), "Остановлен");
    EXPECT_EQ(TextColor(*Page().LabelThreadInfo), QColor(255, 0, 0));
    EXPECT_TRUE(Page().ButStart->isEnabled());
    EXPECT_FALSE(Page().ButStop->isEnabled());
    EXPECT_EQ(Page().LabelWorkTime->text(), "");
    // The first device's last-poll time stays empty while stopped.
    EXPECT_EQ(Cell(1, 1), "");
    EXPECT_EQ(Form().Tray.TrayIconIndex, 0);
    EXPECT_EQ(Form().Tray.TrayHint, "Служба приема ВИРЕЯ.\nКонтроль остановлен.");
}

TEST_F(StatePageTest, RunningShowsCountersGridAndGreenState)
{
    Form().ShowSnapshot(Running(7));
    EXPECT_EQ(Page().LabelThreadInfo->text(), "Активен");
    EXPECT_EQ(TextColor(*Page().LabelThreadInfo), QColor(0, 128, 0));
    EXPECT_FALSE(Page().ButStart->isEnabled());
    EXPECT_TRUE(Page().ButStop->isEnabled());
    EXPECT_EQ(Page().LabelCycleCounter->text(), "7");
    EXPECT_EQ(Page().LabelErrorCounter->text(), "2");
    EXPECT_EQ(Page().Label_jumo_cycle_count->text(), "31");
    EXPECT_EQ(Page().Label_itm22_cycle_count->text(), "32");
    EXPECT_EQ(Page().Label_trm202_cycle_count->text(), "33");
    EXPECT_EQ(Page().LabelWorkTime->text(), "00:25:00");
    // Row 0 is the header, and its leading spaces are part of the expected text.
    const std::vector<QString> header = {Cell(0, 0), Cell(0, 1), Cell(0, 2)};
    EXPECT_THAT(header, ElementsAre(" Модуль", "   Последний успешный опрос", "Ошибок"));
    const std::vector<QString> names = {Cell(1, 0), Cell(2, 0), Cell(3, 0), Cell(4, 0)};
    // The grid has a fourth device row whose name is empty.
    EXPECT_THAT(names, ElementsAre(" JUMO 1", "ИТМ-22", "ТРМ-202", ""));
    EXPECT_EQ(Cell(1, 1), "10.12.2013 14:03:07");
    EXPECT_EQ(Cell(2, 1), "") << "a device never read shows no time";
    EXPECT_EQ(Cell(3, 2), "4");
    EXPECT_EQ(Cell(2, 2), "17");
}

// The page tells in red that the last setpoint did not reach the
// controller, for as long as no write of it was confirmed.
TEST_F(StatePageTest, SetpointThatDidNotReachTheControllerIsShownUntilConfirmed)
{
    // The same label is followed across three snapshots, so the test sees one widget go from
    // hidden to shown and back.
    QLabel& label = *Page().LabelSetpointUnreached;
    Form().ShowSnapshot(Running(7));
    // isVisibleTo the page is used because the form is never shown here, and isVisible would then
    // be false whatever the page did.
    EXPECT_FALSE(label.isVisibleTo(&Page()));
    TServiceSnapshot s = Running(8);
    s.SetpointUnreached = true;
    Form().ShowSnapshot(s);
    EXPECT_TRUE(label.isVisibleTo(&Page()));
    EXPECT_EQ(label.text(), "Задание не дошло до регулятора");
    EXPECT_EQ(TextColor(label), QColor(255, 0, 0));
    // The warning must not lie over the grid.
    EXPECT_FALSE(label.geometry().intersects(Page().StringGrid_state->geometry()));
    // A later snapshot without the flag hides the warning again, so the warning does not stick
    // once shown.
    Form().ShowSnapshot(Running(9));
    EXPECT_FALSE(label.isVisibleTo(&Page()));
}

// A day count appears only from one whole day on. The case one ten-thousandth of a second short of
// a day must still read "01 00:00:00".
TEST(WorkTime, DaysOnlyFromOneDayOn)
{
    const struct {
        double Elapsed;
        const char* Text;
    } cases[] = {
        {1 + 2 * Hour + 3 * Minute, "01 02:03:00"},
        {25 * Minute, "00:25:00"},
        {123 + 4 * Hour, "123 04:00:00"},
        {1 - 0.0001 / 86400, "01 00:00:00"},
        {0, "00:00:00"},
    };
    // The elapsed value is printed on failure so the failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(TStatePage::WorkTimeText(c.Elapsed), c.Text) << c.Elapsed;
}

// Cells are white with navy times and red counts, the text centred: the
// inked pixels of a cell lie around its middle.
TEST_F(StatePageTest, DeviceCellsAreDrawnCentredInTheirColours)
{
    // The viewport is grabbed so its pixel coordinates match those of visualItemRect.
    Form().ShowSnapshot(Running(7));
    QTableWidget& grid = *Page().StringGrid_state;
    const QImage image = grid.viewport()->grab().toImage();
    // On the first device row, column 1 holds the navy time and column 2 the red error count.
    for (const int column : {1, 2}) {
        const QRect cell = grid.visualItemRect(grid.item(1, column));
        const QColor expected = column == 1 ? QColor(0, 0, 128) : QColor(255, 0, 0);
        QRect inked;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Pixels of exactly the expected colour make up the ink box. Every other pixel
                // must be near white, close in hue, low in saturation, or on the cell's right or
                // bottom edge.
                if (c == expected)
                    inked |= QRect(x, y, 1, 1);
                else
                    EXPECT_TRUE(c.red() + c.green() + c.blue() > 3 * 200 ||
                                qAbs(c.hue() - expected.hue()) < 20 || c.saturation() < 60 ||
                                x == cell.right() || y == cell.bottom())
                        << "column " << column << " pixel " << x << "," << y;
            }
        // An empty box means no text was drawn in that colour. ASSERT stops the test before the
        // centring checks run on an empty box.
        ASSERT_FALSE(inked.isEmpty()) << column;
        // The pixel just inside the cell's top-left corner must be white, which checks the cell
        // background.
        EXPECT_EQ(image.pixelColor(cell.left() + 1, cell.top() + 1), QColor(Qt::white));
        // The ink's centre must lie within 3 pixels of the cell's centre on both axes, so left- or
        // top-aligned text fails.
        EXPECT_NEAR(inked.center().x(), cell.center().x(), 3) << column;
        EXPECT_NEAR(inked.center().y(), cell.center().y(), 3) << column;
    }
}

// The application, the window's caption and the tray's tip bear one name.
TEST_F(StatePageTest, TheServiceIsCalledByOneNameEverywhere)
{
    EXPECT_EQ(QGuiApplication::applicationName(), "Служба приема ВИРЕЯ");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Служба приема ВИРЕЯ");
    // The caption is the name followed by two spaces and a version.
    EXPECT_EQ(Form().windowTitle(), "Служба приема ВИРЕЯ  1.14");
    Form().ShowSnapshot(TServiceSnapshot{});
    // The tip's text up to its first full stop must be the application name.
    EXPECT_EQ(Form().Tray.TrayHint.substr(0, Form().Tray.TrayHint.find('.')), "Служба приема ВИРЕЯ");
}

TEST_F(StatePageTest, TrayPictureAlternatesWithTheCycles)
{
    // Seven cycles give picture 2 and eight give picture 1; a stopped service gives 0.
    Form().ShowSnapshot(Running(7));
    EXPECT_EQ(Form().Tray.TrayIconIndex, 2);
    EXPECT_EQ(Form().Tray.TrayHint, "Служба приема ВИРЕЯ.\nПоток контроля активен.");
    Form().ShowSnapshot(Running(8));
    EXPECT_EQ(Form().Tray.TrayIconIndex, 1);
    // Each picture is rendered at 32x32 and compared with every earlier one, so no two pictures
    // may be alike.
    const auto& pictures = TTrayIcon::ImageList1();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const QImage image = pictures[i].pixmap(32, 32).toImage();
        EXPECT_EQ(image.size(), QSize(32, 32));
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(image, pictures[j].pixmap(32, 32).toImage()) << i << " " << j;
    }
}

// Rows kept through a database outage are shown, page and tip, until the
// replay has stored them all.
TEST_F(StatePageTest, SpoolDepthShownOnlyWhileRowsWait)
{
    // The form is shown because isVisible is false for every widget of a hidden window.
    Form().show();
    TServiceSnapshot s = Running(7);
    s.SpoolDepth = 1234;
    Form().ShowSnapshot(s);
    EXPECT_TRUE(Page().LabelSpool->isVisible());
    EXPECT_EQ(Page().LabelSpool->text(), "Записей в буфере: 1234");
    EXPECT_EQ(TextColor(*Page().LabelSpool), QColor(255, 0, 0));
    // The spool note becomes its own tip line, ending with a full stop.
    EXPECT_EQ(Form().Tray.TrayHint, "Служба приема ВИРЕЯ.\nПоток контроля активен.\nЗаписей в буфере: 1234.");

    // A depth of 0 means no rows are waiting, so both the label and the tip line go away.
    s.SpoolDepth = 0;
    Form().ShowSnapshot(s);
    EXPECT_FALSE(Page().LabelSpool->isVisible());
    EXPECT_EQ(Form().Tray.TrayHint, "Служба приема ВИРЕЯ.\nПоток контроля активен.");
}

// A set from the local copy is named, page and tip, until the server's load
// replaces it.
TEST_F(StatePageTest, SignalsFromTheLocalCopyShownUntilTheServerLoads)
{
    Form().show();
    TServiceSnapshot s = Running(7);
    // The note comes from the snapshot, and the page prefixes it with the text saying the MySQL
    // server is unavailable.
    s.CopyNote = "сигналы загружены из локальной копии от 13.12.2026 17:14";
    Form().ShowSnapshot(s);
    EXPECT_TRUE(Page().LabelCopy->isVisible());
    EXPECT_EQ(Page().LabelCopy->text(),
              "Сервер MySQL недоступен: сигналы загружены из локальной копии от 13.12.2026 17:14");
    EXPECT_EQ(Form().Tray.TrayHint, "Служба приема ВИРЕЯ.\nПоток контроля активен.\nСервер MySQL недоступен: "
                                    "сигналы загружены из локальной копии от 13.12.2026 17:14.");

    // An empty note hides the label and drops its line from the tip.
    s.CopyNote.clear();
    Form().ShowSnapshot(s);
    EXPECT_FALSE(Page().LabelCopy->isVisible());
    EXPECT_EQ(Form().Tray.TrayHint, "Служба приема ВИРЕЯ.\nПоток контроля активен.");
}

TEST_F(StatePageTest, EscapePressesStopAndEnterHides)
{
    Form().show();
    Form().ShowSnapshot(Running(3));
    // Drains the events logged so far, so only those caused by the key are checked.
    TakeEvents();
    QTest::keyClick(&Form(), Qt::Key_Escape);
    EXPECT_THAT(TakeEvents(), ElementsAre("Прием прекращается по команде оператора."));

    // The offscreen platform has no tray, so this test runs the no-tray path.
    ASSERT_FALSE(Form().Tray.Available()) << "the offscreen platform has no tray";
    // Without a tray, Enter minimises the window. After two presses exactly one notice is logged.
    QTest::keyClick(&Form(), Qt::Key_Return);
    EXPECT_TRUE(Form().isMinimized()) << "without a tray the window is minimised, never hidden";
    QTest::keyClick(&Form(), Qt::Key_Return);
    EXPECT_THAT(TakeEvents(), ElementsAre("Нет области уведомлений рабочего стола: окно "
                                          "сворачивается, а не скрывается."));
}

TEST_F(StatePageTest, EscapeWhileStoppedDoesNothing)
{
    Form().show();
    // Escape while stopped logs nothing and leaves the stop flag unset.
    Form().ShowSnapshot(TServiceSnapshot{});
    TakeEvents();
    QTest::keyClick(&Form(), Qt::Key_Escape);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_FALSE(Parts.Bus.StopFlag);
}

// "Старт" with the server away: the server's own text reaches the log and
// the operator, where he clicked.
TEST_F(StatePageTest, StartClickWithoutTheServerSaysWhy)
{
    // MySQL is pointed at a port from UnusedTcpPort, so the connection made by Start fails.
    PutIni("[MySQL]\nComp=127.0.0.1:" + std::to_string(UnusedTcpPort()) + "\n");
    LoadSettings();
    // The service must be Ready here, so that the failure comes from the start and not from
    // loading the settings.
    ASSERT_EQ(Service.State(), TServiceState::Ready);
    Form().ShowSnapshot(TServiceSnapshot{});
    TakeEvents();
    // Boxes shown after this point are read back from answer.Seen.
    TBoxAnswer answer;
    QTest::mouseClick(Page().ButStart, Qt::LeftButton);
    const auto events = TakeEvents();
    // Three events are expected: the operator's command, the start attempt, and the failure.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "Прием запускается по команде оператора.");
    EXPECT_EQ(events[1], "Запускаем поток приема...");
    const std::string failed = "Прием не запущен: нет связи с MySQL сервером: ";
    // rfind with position 0 tests for a prefix. The rest of the line is the server's own text,
    // which must name the host.
    EXPECT_EQ(events[2].rfind(failed, 0), 0u) << events[2];
    EXPECT_NE(events[2].find("127.0.0.1"), std::string::npos) << "the server's text names it: " << events[2];
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_EQ(answer.Seen[0].Title.toStdString(), "Старт");
    // The box shows the same text that was logged.
    EXPECT_EQ(answer.Seen[0].Text.toStdString(), events[2]);
    EXPECT_FALSE(Parts.Acquisition.ControlRunFlag);
    // The snapshot keeps the reason without its "not started" prefix, and the label below shows
    // the full logged line.
    EXPECT_EQ(Service.Snapshot(TPuFrame::Instant).StartFailure, events[2].substr(std::string("Прием не запущен: ").size()));
    // The page keeps the reason in sight.
    Form().ShowSnapshot(Service.Snapshot(TPuFrame::Instant));
    EXPECT_FALSE(Page().LabelFailure->isHidden());
    EXPECT_EQ(Page().LabelFailure->text().toStdString(), events[2]);
}

TEST_F(StatePageTest, CloseBoxMinimisesAndTheProgramGoesOn)
{
    Form().show();
    // close returns false because the close is refused: the window is minimised, it stays visible,
    // and storage keeps running.
    EXPECT_FALSE(Form().close());
    EXPECT_TRUE(Form().isVisible());
    EXPECT_TRUE(Form().isMinimized());
    EXPECT_FALSE(Parts.Storage.Closing());
}

TEST_F(StatePageTest, ExitAnsweredNoChangesNothing)
{
    // With No as the answer there is one question box whose default is No, and no settings are
    // written.
    TBoxAnswer answer(QMessageBox::No);
    Form().ButClose->click();
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_EQ(answer.Seen[0].Title, "Выход");
    EXPECT_EQ(answer.Seen[0].Text, "Прекратить прием данных и завершить работу с программой?");
    EXPECT_EQ(answer.Seen[0].Icon, QMessageBox::Question);
    EXPECT_EQ(answer.Seen[0].Default, QMessageBox::No);
    EXPECT_FALSE(Parts.Storage.Closing());
    EXPECT_EQ(IniText(), "") << "the file is not written";
}

TEST_F(StatePageTest, ExitAnsweredYesSavesAndEnds)
{
    // Settings are loaded first so the exit has something to save, including AverageLen.
    LoadSettings();
    Form().show();
    TakeEvents();
    TBoxAnswer answer(QMessageBox::Yes);
    Form().ButClose->click();
    EXPECT_TRUE(Parts.Storage.Closing());
    EXPECT_FALSE(Form().isVisible());
    EXPECT_THAT(IniText(), ::testing::HasSubstr("AverageLen=60"));
    EXPECT_THAT(LogText(), ::testing::HasSubstr("| *** Завершение работы по команде оператора ***"));
    // Ending the shell's loop must not add the session-end line, which is the one containing
    // "Windows". Its absence shows the shutdown ran only once.
    Shell->End();
    EXPECT_THAT(LogText(), ::testing::Not(::testing::HasSubstr("Windows")))
        << "the end of the loop runs no second shutdown";
}

TEST_F(StatePageTest, SessionEndRunsTheShutdownPath)
{
    LoadSettings();
    // EndSession closes storage and writes the settings just as Exit does, but logs its own line.
    Form().EndSession();
    EXPECT_TRUE(Parts.Storage.Closing());
    EXPECT_THAT(LogText(), ::testing::HasSubstr("| --> Завершение работы перед выгрузкой Windows <---"));
    EXPECT_THAT(IniText(), ::testing::HasSubstr("[MySQL]"));
}

}  // namespace
