// The calibration page on the test server: points shown, added, edited and
// deleted at once, and "Применить" with its question, stop, reload and start.
#include "WindowDbFixture.h"

#include "UnusedPort.h"

#include "window/CalibrationModel.h"
#include "window/CalibrationPage.h"
#include "window/FormMain.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;

// Page and Model reach the calibration page of the form; Points reads the stored rows for one
// signal, and Shown reads what the model displays.
class CalibrationPageTest : public ::testing::Test, public TWindowDbFixture {
protected:
    TCalibrationPage& Page() { return *Form().TabSheetCalibr; }
    TCalibrationModel& Model() { return *Page().Model; }
    std::vector<std::string> Points(const std::string& signal)
    {
        // coalesce writes a NULL as the text "NULL", and ordering by AVal then FVal makes the
        // stored rows compare in a fixed order.
        return Texts("select concat(coalesce(AVal, 'NULL'), '=', coalesce(FVal, 'NULL')) from kalibr "
                     "where SignalName='" + signal + "' order by AVal, FVal");
    }
    std::vector<std::string> Shown()
    {
        std::vector<std::string> rows;
        for (int r = 0; r < Model().rowCount(); ++r)
            rows.push_back(Model().index(r, 0).data().toString().toStdString() + "=" +
                           Model().index(r, 1).data().toString().toStdString());
        return rows;
    }
    // Edits one cell in the way a view does; the result is whether the model accepted the text.
    bool Type(int row, int column, const char* text)
    {
        return Model().setData(Model().index(row, column), QString(text), Qt::EditRole);
    }
};

TEST_F(CalibrationPageTest, ShowingThePageChoosesTheFirstSignal)
{
    EXPECT_TRUE(Page().isEnabled());
    // The combo box lists the twelve loaded signal names; showing the page selects the first of
    // them.
    EXPECT_EQ(Page().ComboBoxSignal->count(), 12);
    Form().PageControl->setCurrentWidget(&Page());
    Form().show();
    EXPECT_EQ(Model().SignalName(), Parts.Signals.SignalNames.at(0));
    EXPECT_EQ(Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Аппаратное");
    EXPECT_EQ(Model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Физическое");
    Model().SetSignal("PLS");
    EXPECT_THAT(Shown(), ElementsAre("4=1", "12=1.9", "20=2.5"));
}

TEST_F(CalibrationPageTest, PageWithoutSignalsIsDisabled)
{
    Page().SetSignalNames({});
    EXPECT_FALSE(Page().isEnabled());
}

// The new point is row 3, after the three stored ones. It is written only when both cells hold
// numbers, and it then sorts into place; once it is stored, another point may be added.
TEST_F(CalibrationPageTest, AddedPointIsStoredUnderTheChosenSignalOnceComplete)
{
    Model().SetSignal("PLS");
    EXPECT_TRUE(Model().AddPoint());
    EXPECT_FALSE(Model().AddPoint()) << "one new point at a time";
    EXPECT_TRUE(Type(3, 0, "8"));
    EXPECT_THAT(Points("PLS"), ElementsAre("4=1", "12=1.9", "20=2.5"));
    EXPECT_TRUE(Type(3, 1, "1.45"));
    EXPECT_THAT(Points("PLS"), ElementsAre("4=1", "8=1.45", "12=1.9", "20=2.5"));
    EXPECT_TRUE(Model().AddPoint());
}

TEST_F(CalibrationPageTest, EditAndDeleteChangeOneStoredRow)
{
    // A twin of the stored point (0,0), so that editing and deleting must affect exactly one of
    // two identical rows.
    Db.Admin().Execute("insert into kalibr values ('T1', 0, 0)");
    Model().SetSignal("T1");
    EXPECT_THAT(Shown(), ElementsAre("0=0", "0=0", "100=100"));
    EXPECT_TRUE(Type(2, 1, "99.5"));
    EXPECT_THAT(Points("T1"), ElementsAre("0=0", "0=0", "100=99.5"));
    EXPECT_TRUE(Model().DeletePoint(0));
    EXPECT_THAT(Points("T1"), ElementsAre("0=0", "100=99.5")) << "the twin point stays";
    EXPECT_THAT(Shown(), ElementsAre("0=0", "100=99.5"));
}

// Points another client stored with a NULL value: the value shows empty, and
// the point is edited (the NULL kept) and deleted like any other.
TEST_F(CalibrationPageTest, PointWithANullValueIsEditedAndDeleted)
{
    // NULL values shown as empty cells. The NULL AVal sorts first in the model, and a NULL FVal
    // edits like any other value.
    Db.Admin().Execute("insert into kalibr values ('T1', 50, NULL), ('T1', NULL, 7)");
    Model().SetSignal("T1");
    EXPECT_THAT(Shown(), ElementsAre("=7", "0=0", "50=", "100=100"));
    // Records every message box shown; none may appear in this test.
    TBoxAnswer answer;
    EXPECT_TRUE(Type(2, 1, "5"));
    EXPECT_TRUE(Type(0, 1, "8"));
    EXPECT_THAT(Points("T1"), ElementsAre("NULL=8", "0=0", "50=5", "100=100"));
    EXPECT_TRUE(Model().DeletePoint(0));
    EXPECT_THAT(Points("T1"), ElementsAre("0=0", "50=5", "100=100"));
    EXPECT_THAT(Shown(), ElementsAre("0=0", "50=5", "100=100"));
    EXPECT_TRUE(answer.Seen.empty());
}

TEST_F(CalibrationPageTest, MalformedNumberChangesNothing)
{
    Model().SetSignal("PLS");
    // Empty text, letters, a decimal comma, "inf" and "nan" are each refused with exactly one box,
    // and nothing is stored.
    for (const char* text : {"", "abc", "1,5", "inf", "nan"}) {
        TBoxAnswer answer;
        EXPECT_FALSE(Type(0, 0, text)) << text;
        ASSERT_EQ(answer.Seen.size(), 1u);
        EXPECT_EQ(answer.Seen[0].Text, "Правильно вводите числа.");
    }
    EXPECT_THAT(Points("PLS"), ElementsAre("4=1", "12=1.9", "20=2.5"));
}

TEST_F(CalibrationPageTest, APointChangedByAnotherClientIsNotOverwritten)
{
    Model().SetSignal("PLS");
    // Another client changes the point after it is shown, so the edit compares against the old
    // value and is refused with a box.
    Db.Admin().Execute("update kalibr set FVal=1.8 where SignalName='PLS' and AVal=12");
    TBoxAnswer answer;
    EXPECT_FALSE(Type(1, 1, "2"));
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_THAT(answer.Seen[0].Text.toStdString(), HasSubstr("другим пользователем"));
    EXPECT_THAT(Points("PLS"), ElementsAre("4=1", "12=1.8", "20=2.5"));
}

TEST_F(CalibrationPageTest, The512thPointIsRefused)
{
    std::string values;
    // Together with the signal's two stored points, these rows bring T2 to MaxPoints rows, as the
    // assertion checks.
    for (int i = 2; i < TCalibrationModel::MaxPoints; ++i)
        values += (values.empty() ? "" : ",") + ("('T2', " + std::to_string(i * 10) + ", 0)");
    Db.Admin().Execute("insert into kalibr values " + values);
    Model().SetSignal("T2");
    ASSERT_EQ(Model().rowCount(), TCalibrationModel::MaxPoints);
    TBoxAnswer answer;
    EXPECT_FALSE(Model().AddPoint());
    EXPECT_EQ(answer.Seen.size(), 1u);
    EXPECT_EQ(Model().rowCount(), TCalibrationModel::MaxPoints);
}

// Stopped before: the question, the journal row, the events in order, the
// new table in the loaded set, and the acquisition running afterwards.
TEST_F(CalibrationPageTest, ApplyWhileStoppedReloadsAndStarts)
{
    Model().SetSignal("PLS");
    Type(1, 1, "2");
    // The question is answered Yes. The button stays disabled until the apply finishes, and then
    // the acquisition runs with the reloaded table, whose FVal[1] is the edited 2.
    TBoxAnswer answer(QMessageBox::Yes);
    Page().ButApply->click();
    ASSERT_GE(answer.Seen.size(), 1u);
    EXPECT_EQ(answer.Seen[0].Title, "Калибровки");
    EXPECT_EQ(answer.Seen[0].Text, "Для применения настроек понадобиться перезапуск\nпотока контроля "
                                   "аппаратуры.\n   Применить изменение настроек?");
    EXPECT_EQ(answer.Seen[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(answer.Seen[0].Default, QMessageBox::No);
    EXPECT_FALSE(Page().ButApply->isEnabled()) << "one apply at a time";
    EXPECT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.ControlRunFlag.load(); }, 15000));
    EXPECT_TRUE(Page().ButApply->isEnabled());
    EXPECT_THAT(TakeEvents(), IsSupersetOf({"=== В калибровочные таблицы внесены изменения. ===",
                                            "Поток контроля останавливается для применения настроек",
                                            "Загружаем новые калибровки...", "Запускаем поток приема..."}));
    const TCalibrTable& table = Parts.Signals.SignalSet[static_cast<std::size_t>(Parts.Signals.SignalIndex("PLS"))].Calibr;
    EXPECT_EQ(table.PointCount, 3);
    EXPECT_EQ(table.FVal[1], 2);
    EXPECT_TRUE(RunEventsUntil([&] { return Parts.Acquisition.ControlRunFlag.load(); }));
    EXPECT_TRUE(RunEventsUntil([&] { return !JournalRows().empty(); }));
    EXPECT_EQ(JournalRows().at(0), ServiceRow("!!! Изменены калибровки !!!"));
}

TEST_F(CalibrationPageTest, ApplyAnsweredNoDoesNothing)
{
    // Answering No shows only the question: no events, no acquisition start and no SQL work
    // queued.
    TBoxAnswer answer(QMessageBox::No);
    Page().ButApply->click();
    EXPECT_EQ(answer.Seen.size(), 1u);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_FALSE(Parts.Acquisition.ControlRunFlag);
    EXPECT_EQ(Parts.Storage.SqlWork.QueueCount(), 0u);
}

TEST_F(CalibrationPageTest, ApplyWithAnIncompletePointStopsBeforeTheRestart)
{
    // A point with only its AVal makes the apply stop at a second box, before any stop or reload
    // event.
    Model().SetSignal("PLS");
    Model().AddPoint();
    Type(3, 0, "30");
    TBoxAnswer answer(QMessageBox::Yes);
    Page().ButApply->click();
    ASSERT_EQ(answer.Seen.size(), 2u);
    EXPECT_EQ(answer.Seen[1].Text, "У новой точки калибровки должны быть оба значения.");
    EXPECT_TRUE(TakeEvents().empty());
}

// The server is gone for good: the window's connection tries it once again
// and the apply says why it could not reload.
TEST_F(CalibrationPageTest, ApplyWithTheDatabaseGoneSaysSoAndStartsNothing)
{
    // Points the window's connection at a port where nothing listens, so the reload fails. The
    // second box explains this, acquisition stays stopped, and the loaded 12 signals remain.
    SetConnectionParam(Parts.Storage.SQLConnectionUser, "HostName", "127.0.0.1:" + std::to_string(UnusedTcpPort()));
    Parts.Storage.SQLConnectionUser.Disconnect();
    TBoxAnswer answer(QMessageBox::Yes);
    Page().ButApply->click();
    EXPECT_TRUE(RunEventsUntil([&] { return answer.Seen.size() >= 2; }, 15000));
    ASSERT_EQ(answer.Seen.size(), 2u);
    EXPECT_THAT(answer.Seen[1].Text.toStdString(), HasSubstr("Калибровки не загружены, прием не запущен"));
    EXPECT_FALSE(Parts.Acquisition.ControlRunFlag);
    EXPECT_EQ(Parts.Signals.SignalCount, 12) << "the loaded set stays";
}

}  // namespace
