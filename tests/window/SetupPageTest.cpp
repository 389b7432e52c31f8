// The settings page: members to page and back, malformed numbers in every
// numeric field, and the page after a start whose server was not reached.
#include "WindowFixture.h"

#include "UnusedPort.h"
#include "config/ConfigCipher.h"
#include "config/IniFile.h"
#include "window/FormMain.h"
#include "window/EmulatorPage.h"
#include "window/SetupPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

class SetupPageTest : public ::testing::Test, public TWindowFixture {
protected:
    TSetupPage& Page() { return *Form().TabSheetSetup; }
    std::string IniValue(const char* section, const char* key)
    {
        return TIniFile(Service.IniFileName).ReadString(section, key, "<none>");
    }
};

TEST_F(SetupPageTest, MembersGoOnThePageButNeverThePassword)
{
    TConfig& c = Service.Config;
    c.Comp = "db.plant:3307";
    c.Login = "operator";
    c.Password = "secret";
    c.AutoCleanFlag = false;
    c.DatabaseSize = 365;
    c.JUMO_PortName = "/dev/ttyUSB0";
    c.JUMO_PortSpeed = 9600;
    c.TRM_PortName = "/dev/ttyUSB1";
    c.TRM_PortSpeed = 115200;
    c.AverageLen = 120;
    c.AutoStart = true;
    c.AutoHide = true;
    Page().ConfigToPage(c);
    EXPECT_EQ(Page().EditMySQL_server_name->text(), "db.plant:3307");
    EXPECT_EQ(Page().EditMySQL_login->text(), "operator");
    EXPECT_EQ(Page().EditMySQL_password->text(), "");
    EXPECT_FALSE(Page().CheckBoxAutoClean->isChecked());
    EXPECT_EQ(Page().EditDatabaseSize->text(), "365");
    EXPECT_EQ(Page().EditJUMO_PortName->text(), "/dev/ttyUSB0");
    EXPECT_EQ(Page().ComboBoxJUMO_Speed->currentText(), "9600");
    EXPECT_EQ(Page().EditTRM_PortName->text(), "/dev/ttyUSB1");
    EXPECT_EQ(Page().ComboBoxTRM_Speed->currentText(), "115200");
    EXPECT_EQ(Page().EditAvLen->text(), "120");
    EXPECT_TRUE(Page().CheckBoxAutoStart->isChecked());
    EXPECT_TRUE(Page().CheckBoxAutoHide->isChecked());

    QLineEdit& password = *Page().EditMySQL_password;
    EXPECT_EQ(password.echoMode(), QLineEdit::Password);
    EXPECT_EQ(password.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &password), '$');
}

TEST_F(SetupPageTest, AServerListIsShownAndTakenAsOneTextThatFitsTheField)
{
    Service.Config.Comp = "10.20.30.111:3306,10.20.30.112:3306,[fd00:20::113]:3306";
    Page().ConfigToPage(Service.Config);
    QLineEdit& field = *Page().EditMySQL_server_name;
    EXPECT_EQ(field.text().toStdString(), Service.Config.Comp);
    EXPECT_LT(field.fontMetrics().horizontalAdvance(field.text()), field.width() - 8);
    field.setText("db1.plant,db2.plant:3307");
    EXPECT_TRUE(Page().PageToConfig(Service.Config));
    EXPECT_EQ(Service.Config.Comp, "db1.plant,db2.plant:3307");
}

TEST_F(SetupPageTest, SpeedListsAsGivenAndAnyTypedIntegerAccepted)
{
    for (QComboBox* box : {Page().ComboBoxJUMO_Speed, Page().ComboBoxTRM_Speed}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, QStringList({"2400", "4800", "9600", "14400", "19200", "33600", "38400",
                                      "57000", "57600", "115200"}));
        EXPECT_TRUE(box->isEditable());
    }
    Page().ComboBoxTRM_Speed->setCurrentText("1200");
    EXPECT_TRUE(Page().PageToConfig(Service.Config));
    EXPECT_EQ(Service.Config.TRM_PortSpeed, 1200);
}

// Each field with each bad text: the message, and not one member changed,
// the texts typed beside it included.
TEST_F(SetupPageTest, MalformedNumberInAnyFieldChangesNothing)
{
    const struct {
        const char* Field;
        const char* Text;
    } cases[] = {
        {"AvLen", "12a"},  {"AvLen", ""},         {"AvLen", "1.5"},     {"AvLen", "86401"},
        {"AvLen", "1"},    {"AvLen", "0x10"},     {"JUMO", "abc"},      {"JUMO", "0"},
        {"JUMO", "-9600"}, {"JUMO", "9600 baud"}, {"TRM", " "},         {"TRM", "99999999999"},
        {"Size", "ten"},   {"Size", "1e3"},       {"Size", "60,5"},
    };
    for (const auto& c : cases) {
        Page().ConfigToPage(Service.Config);
        Page().EditMySQL_server_name->setText("typed.host");
        const std::string field = c.Field;
        if (field == "AvLen")
            Page().EditAvLen->setText(c.Text);
        else if (field == "JUMO")
            Page().ComboBoxJUMO_Speed->setCurrentText(c.Text);
        else if (field == "TRM")
            Page().ComboBoxTRM_Speed->setCurrentText(c.Text);
        else
            Page().EditDatabaseSize->setText(c.Text);
        TBoxAnswer answer;
        EXPECT_FALSE(Page().PageToConfig(Service.Config)) << c.Field << " " << c.Text;
        ASSERT_EQ(answer.Seen.size(), 1u) << c.Field << " " << c.Text;
        EXPECT_EQ(answer.Seen[0].Title, "Ошибка");
        EXPECT_EQ(answer.Seen[0].Text, "Правильно вводите числа.");
        EXPECT_EQ(answer.Seen[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(Service.Config.Comp, "127.0.0.1") << c.Field << " " << c.Text;
        EXPECT_EQ(Service.Config.AverageLen, 60);
        EXPECT_EQ(Service.Config.JUMO_PortSpeed, 57600);
        EXPECT_EQ(Service.Config.DatabaseSize, 240);
    }
}

TEST_F(SetupPageTest, LongestAverageIsOneDayOfCycles)
{
    Page().EditAvLen->setText(" 86400 ");
    EXPECT_TRUE(Page().PageToConfig(Service.Config));
    EXPECT_EQ(Service.Config.AverageLen, 86400);
}

TEST_F(SetupPageTest, AgeBelowSixtyDaysIsShownAndWrittenAsSixty)
{
    Page().ConfigToPage(Service.Config);
    Page().EditDatabaseSize->setText("10");
    Form().ButSet->click();
    EXPECT_EQ(Page().EditDatabaseSize->text(), "60");
    EXPECT_EQ(Service.Config.DatabaseSize, 60);
    EXPECT_EQ(IniValue("MySQL", "DatabaseSize"), "60");
}

TEST_F(SetupPageTest, ApplyWithAMalformedNumberStillWritesThePreviousValues)
{
    Page().ConfigToPage(Service.Config);
    Page().EditAvLen->setText("12a");
    Page().EditJUMO_PortName->setText("/dev/ttyS9");
    TBoxAnswer answer;
    Form().ButSet->click();
    EXPECT_EQ(answer.Seen.size(), 1u);
    EXPECT_EQ(IniValue("main", "AverageLen"), "60");
    EXPECT_EQ(IniValue("main", "JUMO_PortName"), "COM7");
}

TEST_F(SetupPageTest, EmptyPasswordFieldKeepsThePassword)
{
    Service.Config.Password = "старый'пароль";
    Page().ConfigToPage(Service.Config);
    Form().ButSet->click();
    const std::string first = IniValue("MySQL", "Password");
    EXPECT_EQ(DecryptPassword(first), "старый'пароль");
    Form().ButSet->click();
    EXPECT_NE(IniValue("MySQL", "Password"), first) << "every save enciphers anew";
    Page().EditMySQL_password->setText("новый");
    Form().ButSet->click();
    EXPECT_EQ(Service.Config.Password, "новый");
    EXPECT_EQ(DecryptPassword(IniValue("MySQL", "Password")), "новый");
    EXPECT_EQ(Page().EditMySQL_password->text(), "новый") << "the field keeps what was typed";
}

TEST_F(SetupPageTest, HideTakesThePageWithoutWritingTheFile)
{
    Page().ConfigToPage(Service.Config);
    Page().EditAvLen->setText("90");
    Form().ButHide->click();
    EXPECT_EQ(Service.Config.AverageLen, 90);
    EXPECT_EQ(IniText(), "");
}

// The server is not reached at start: the window answers during the 16
// attempts, and the page then shows what the file says, so the next save
// keeps the operator's server, ports and login.
TEST_F(SetupPageTest, AfterAFailedConnectionThePageShowsTheFile)
{
    PutIni("[main]\nJUMO_PortName=/dev/ttyUSB3\nJUMO_PortSpeed=19200\nTRM_PortName=/dev/ttyUSB4\n"
           "AverageLen=30\nShowEmulTab=1\n[MySQL]\nComp=127.0.0.1:" +
           std::to_string(UnusedTcpPort()) + "\nLogin=plant\nDatabaseSize=400\n");
    Service.StartUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Service.UpdateBusy; }, 10000));
    bool answered = false;
    QTimer::singleShot(50, [&] { answered = Service.UpdateBusy; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000))
        << "the window's event loop runs while the server is tried";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Service.StartupTick >= 8; }, 90000));
    EXPECT_FALSE(Service.SQLConnectionUser.Connected());
    EXPECT_EQ(Page().EditMySQL_server_name->text().toStdString(), Service.Config.Comp);
    EXPECT_EQ(Page().EditJUMO_PortName->text(), "/dev/ttyUSB3");
    EXPECT_EQ(Page().ComboBoxJUMO_Speed->currentText(), "19200");
    EXPECT_EQ(Page().EditAvLen->text(), "30");
    EXPECT_TRUE(Form().PageControl->isTabVisible(Form().PageControl->indexOf(
        Form().TabSheetEmul)));
    Form().ButSet->click();
    EXPECT_EQ(IniValue("MySQL", "Comp"), Service.Config.Comp);
    EXPECT_EQ(IniValue("MySQL", "Login"), "plant");
    EXPECT_EQ(IniValue("main", "TRM_PortName"), "/dev/ttyUSB4");
    EXPECT_EQ(IniValue("MySQL", "DatabaseSize"), "400");
}

}  // namespace
