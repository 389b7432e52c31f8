// The layout editor over table `signal` on the test server: what it shows,
// edits written at once, refused values, a refusing or lost server.
#include "WindowDbFixture.h"

#include "window/ChoiceDelegate.h"
#include "window/SignalLayoutPage.h"
#include "window/SignalTableModel.h"

#include <QComboBox>
#include <QLabel>
#include <QTableView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using TCol = TSignalTableModel::TColumn;

class SignalLayoutTest : public ::testing::Test, public TWindowDbFixture {
protected:
    // Reloads in the constructor so the model shows the table's rows before each test.
    SignalLayoutTest() { Model().Reload(); }
    TSignalTableModel& Model() { return *Form().TabSheetSignal->Model; }
    // Scans the rows for the signal name; on a miss it records a failure and returns an invalid
    // index.
    QModelIndex At(const QString& signal, int column)
    {
        for (int row = 0; row < Model().rowCount(); ++row)
            if (Model().index(row, TSignalTableModel::ColSignalName).data() == signal)
                return Model().index(row, column);
        ADD_FAILURE() << "no row " << signal.toStdString();
        return {};
    }
    // Reads the value as the server holds it, bypassing the model; the column is backquoted as the
    // SQL text is built.
    std::string Stored(const std::string& signal, const char* column)
    {
        return Texts(std::string("select `") + column + "` from `signal` where SignalName='" + signal + "'").at(0);
    }
    // The two byte-order columns are check boxes and take CheckStateRole; every other column takes
    // EditRole.
    bool Edit(const QString& signal, int column, const QVariant& value)
    {
        const int role = column == TCol::ColInverseBytes || column == TCol::ColInverseWords
                             ? Qt::CheckStateRole
                             : Qt::EditRole;
        return Model().setData(At(signal, column), value, role);
    }
};

TEST_F(SignalLayoutTest, ShowsEveryRowWithItsTitlesAndWords)
{
    EXPECT_EQ(Model().rowCount(), 12);
    QStringList titles;
    for (int c = 0; c < Model().columnCount(); ++c)
        titles << Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().replace('\n', ' ');
    EXPECT_EQ(titles, QStringList({"Источник", "Название сигнала", "№ устройства", "Адрес",
                                   "Тип значения", "Обратный порядок байт", "Обратный порядок Слов",
                                   "Направление"}));
    // Kind is stored as a number and shown as a name: PLS holds 1 and shows FLOAT, and a stored 2
    // shows LONG below.
    EXPECT_EQ(At("PLS", TCol::ColKind).data().toString(), "FLOAT");
    EXPECT_EQ(At("AR1", TCol::ColKind).data().toString(), "INT");
    EXPECT_EQ(At("PLS", TCol::ColInverseBytes).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(At("PLS", TCol::ColInverseWords).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(At("_PLSZ", TCol::ColDirection).data().toString(), "WRITE");
    // SignalName and Direction are neither flagged editable nor accept setData.
    for (const int readOnly : {TCol::ColSignalName, TCol::ColDirection}) {
        EXPECT_FALSE(Model().flags(At("PLS", readOnly)) & Qt::ItemIsEditable);
        EXPECT_FALSE(Model().setData(At("PLS", readOnly), "X", Qt::EditRole));
    }
    EXPECT_EQ(Stored("PLS", "SignalName"), "PLS");
}

// A SELECT that fails leaves the grid empty and says why over it; the next
// good read takes the message away.
TEST_F(SignalLayoutTest, FailedReadIsShownOverTheEmptyGrid)
{
    TSignalLayoutPage& page = *Form().TabSheetSignal;
    page.Reload();
    EXPECT_TRUE(page.LabelError->isHidden());
    // Renaming the table makes the model's SELECT fail; renaming it back lets the next Reload
    // succeed and hide the label.
    Db.Admin().Execute("rename table `signal` to signal_away");
    page.Reload();
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_FALSE(page.LabelError->isHidden());
    EXPECT_THAT(page.LabelError->text().toStdString(),
                AllOf(HasSubstr("Планировка сигналов не прочитана: "), HasSubstr("signal")));
    Db.Admin().Execute("rename table signal_away to `signal`");
    page.Reload();
    EXPECT_EQ(Model().rowCount(), 12);
    EXPECT_TRUE(page.LabelError->isHidden());
}

TEST_F(SignalLayoutTest, BusListOffersThePollersBusesAndKeepsAnyOtherValue)
{
    // Seven buses are offered; a stored name outside them, MB110, is shown as current and added,
    // giving eight items.
    EXPECT_EQ(TSignalTableModel::BusNames(),
              QStringList({"CALC", "ICP", "V120", "JUMO", "BK", "ITM22", "TRM202"}));
    Db.Admin().Execute("update `signal` set BusName='MB110' where SignalName='T1'");
    Model().Reload();
    QTableView& grid = *Form().TabSheetSignal->Grid;
    auto* delegate = grid.itemDelegateForColumn(TCol::ColBusName);
    const QModelIndex cell = At("T1", TCol::ColBusName);
    std::unique_ptr<QWidget> editor(delegate->createEditor(grid.viewport(), {}, cell));
    delegate->setEditorData(editor.get(), cell);
    auto* box = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), "MB110");
    EXPECT_EQ(box->count(), 8);
    // Writing back the unchanged editor must keep the unknown bus name.
    delegate->setModelData(editor.get(), &Model(), cell);
    EXPECT_EQ(Stored("T1", "BusName"), "MB110");
}

TEST_F(SignalLayoutTest, AcceptedEditsAreWrittenAtOnce)
{
    const struct {
        const char* Signal;
        int Column;
        QVariant Value;
        const char* DbColumn;
        const char* Stored;
    } cases[] = {
        {"PLS", TCol::ColDevNum, "5", "DevNum", "5"},
        {"PLS", TCol::ColAddr, " 65535 ", "Addr", "65535"},
        {"PLS", TCol::ColKind, 2, "Kind", "2"},
        {"T1", TCol::ColBusName, "ITM22", "BusName", "ITM22"},
        {"G2", TCol::ColInverseBytes, Qt::Unchecked, "InverseBytes", "0"},
        {"G2", TCol::ColInverseWords, Qt::Checked, "InverseWords", "1"},
    };
    for (const auto& c : cases) {
        TBoxAnswer answer;
        EXPECT_TRUE(Edit(c.Signal, c.Column, c.Value)) << c.DbColumn;
        EXPECT_TRUE(answer.Seen.empty()) << c.DbColumn;
        EXPECT_EQ(Stored(c.Signal, c.DbColumn), c.Stored);
    }
    EXPECT_EQ(At("PLS", TCol::ColKind).data().toString(), "LONG");
    EXPECT_EQ(Texts("select count(*) from `signal` where DevNum=5").at(0), "1");
    // Only the edited row changes: TNK23, on the same device number, keeps 1.
    EXPECT_EQ(Stored("TNK23", "DevNum"), "1") << "another row of the same device is untouched";
}

TEST_F(SignalLayoutTest, ValuesOutOfRangeAreRefused)
{
    const struct {
        int Column;
        QVariant Value;
        const char* Message;
    } cases[] = {
        {TCol::ColDevNum, "0", "№ устройства: целое число от 1 до 247."},
        {TCol::ColDevNum, "248", "№ устройства: целое число от 1 до 247."},
        {TCol::ColDevNum, "1a", "№ устройства: целое число от 1 до 247."},
        {TCol::ColDevNum, "", "№ устройства: целое число от 1 до 247."},
        {TCol::ColAddr, "-1", "Адрес: целое число от 0 до 65535."},
        {TCol::ColAddr, "65536", "Адрес: целое число от 0 до 65535."},
        {TCol::ColKind, 4, "Тип значения: INT, FLOAT, LONG или BIT."},
    };
    for (const auto& c : cases) {
        TBoxAnswer answer;
        EXPECT_FALSE(Edit("PLS", c.Column, c.Value)) << c.Message;
        ASSERT_EQ(answer.Seen.size(), 1u);
        EXPECT_EQ(answer.Seen[0].Text.toStdString(), c.Message);
    }
    // After every refusal the server and the grid still hold PLS's values: device 1, address 53,
    // kind 1.
    EXPECT_EQ(Stored("PLS", "DevNum"), "1");
    EXPECT_EQ(Stored("PLS", "Addr"), "53");
    EXPECT_EQ(Stored("PLS", "Kind"), "1");
    EXPECT_EQ(At("PLS", TCol::ColAddr).data().toString(), "53");
}

TEST_F(SignalLayoutTest, ServerRefusalShowsItsMessageAndTheStoredValue)
{
    TBoxAnswer answer;
    // The name is too long for the column, so the server refuses it; its message is shown and the
    // grid goes back to the stored "JUMO".
    EXPECT_FALSE(Edit("PLS", TCol::ColBusName, "BUSNAMETOOLONG"));
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_THAT(answer.Seen[0].Text.toStdString(), HasSubstr("Data too long"));
    EXPECT_EQ(At("PLS", TCol::ColBusName).data().toString(), "JUMO");
    EXPECT_EQ(Stored("PLS", "BusName"), "JUMO");
}

TEST_F(SignalLayoutTest, LostConnectionDuringAnEditWritesNothing)
{
    // Kills the model's own connection, so the next write fails on a lost link.
    const auto id = Parts.Storage.SQLConnectionUser.SelectValue("select connection_id() Rez", "Rez");
    Db.Admin().Execute("kill " + std::to_string(std::get<std::int64_t>(id)));
    TBoxAnswer answer;
    EXPECT_FALSE(Edit("PLS", TCol::ColDevNum, "7"));
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_THAT(answer.Seen[0].Text.toStdString(), HasSubstr("Изменение не записано: "));
    // Neither the grid nor the server holds the 7.
    EXPECT_EQ(At("PLS", TCol::ColDevNum).data().toString(), "1");
    EXPECT_EQ(Stored("PLS", "DevNum"), "1");
}

TEST_F(SignalLayoutTest, RowChangedByAnotherClientIsNotOverwritten)
{
    // Another client changes DevNum after the model read the row.
    Db.Admin().Execute("update `signal` set DevNum=9 where SignalName='PLS'");
    TBoxAnswer answer;
    // The address edit is refused with a message; both the address and the other client's DevNum
    // stay as they are.
    EXPECT_FALSE(Edit("PLS", TCol::ColAddr, "60"));
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_THAT(answer.Seen[0].Text.toStdString(), HasSubstr("изменена в базе данных другим пользователем"));
    EXPECT_EQ(Stored("PLS", "Addr"), "53");
    EXPECT_EQ(Stored("PLS", "DevNum"), "9");
}

}  // namespace
