// The settings page: members to page and back, malformed numbers in every
// numeric field, and the page after a start whose server was not reached.
#include "WindowFixture.h"

#include "UnusedPort.h"
#include "config/Config.h"
#include "config/ConfigCipher.h"
#include "config/IniFile.h"
#include "window/FormMain.h"
#include "window/EmulatorPage.h"
#include "window/SetupPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// Leaves the page as designed, without loaded settings, for the start-up tests that load the
// settings themselves.
class SetupPageAtStart : public ::testing::Test, public TWindowFixture {
protected:
    TSetupPage& Page() { return *Form().TabSheetSetup; }
    std::string IniValue(const char* section, const char* key)
    {
        return TIniFile(Parts.Loader.IniFileName).ReadString(section, key, "<none>");
    }
};

// The page once the start-up has filled it.
class SetupPageTest : public SetupPageAtStart {
protected:
    SetupPageTest() { LoadSettings(); }
};

TEST_F(SetupPageTest, MembersGoOnThePageButNeverThePassword)
{
    TConfig& c = Parts.Config;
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
    // The password field stays empty whatever the member holds; a later test shows an empty field
    // on save keeps the stored password.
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
    // The mask character is taken from the field's own style hint, so '$' must be set on this
    // field's style.
    EXPECT_EQ(password.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &password), '$');
}

// A file that cannot be written: the page says so where the operator clicked,
// with the reason, and the log has it too.
TEST_F(SetupPageTest, FailedSaveIsShownWithItsReason)
{
    // The folder "gone" does not exist, so writing the file fails.
    Parts.Loader.IniFileName = Home / "gone" / "vireya.INI";
    // Empties the event log first, so exactly one event after the click can be asserted.
    TakeEvents();
    TBoxAnswer answer;
    Form().ButSet->click();
    ASSERT_EQ(answer.Seen.size(), 1u);
    EXPECT_EQ(answer.Seen[0].Title.toStdString(), "Настройки");
    const std::string shown = answer.Seen[0].Text.toStdString();
    // rfind(prefix, 0) == 0 is a prefix test; the reason after the colon comes from the system and
    // is not fixed.
    EXPECT_EQ(shown.rfind("Настройки не записаны в " + Parts.Loader.IniFileName.string() + ": ", 0), 0u) << shown;
    const auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("Ошибка в SaveConfig: ", 0), 0u) << events[0];
}

TEST_F(SetupPageTest, AServerListIsShownAndTakenAsOneTextThatFitsTheField)
{
    // Three servers, one an IPv6 address in brackets, must round-trip as one string; the width
    // check leaves 8 px for the field's frame.
    Parts.Config.Comp = "10.20.30.111:3306,10.20.30.112:3306,[fd00:20::113]:3306";
    Page().ConfigToPage(Parts.Config);
    QLineEdit& field = *Page().EditMySQL_server_name;
    EXPECT_EQ(field.text().toStdString(), Parts.Config.Comp);
    EXPECT_LT(field.fontMetrics().horizontalAdvance(field.text()), field.width() - 8);
    field.setText("db1.plant,db2.plant:3307");
    EXPECT_TRUE(Page().PageToConfig(Parts.Config));
    EXPECT_EQ(Parts.Config.Comp, "db1.plant,db2.plant:3307");
}

TEST_F(SetupPageTest, SpeedListsAsGivenAndAnyTypedIntegerAccepted)
{
    // Both combo boxes must offer the same ten speeds and be editable.
    for (QComboBox* box : {Page().ComboBoxJUMO_Speed, Page().ComboBoxTRM_Speed}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, QStringList({"2400", "4800", "9600", "14400", "19200", "33600", "38400",
                                      "57000", "57600", "115200"}));
        EXPECT_TRUE(box->isEditable());
    }
    // 1200 is not in the list; being editable, the box still yields it as the speed.
    Page().ComboBoxTRM_Speed->setCurrentText("1200");
    EXPECT_TRUE(Page().PageToConfig(Parts.Config));
    EXPECT_EQ(Parts.Config.TRM_PortSpeed, 1200);
}

// Each field with each bad text: the message, and not one member changed,
// the texts typed beside it included.
TEST_F(SetupPageTest, MalformedNumberInAnyFieldChangesNothing)
{
    // The bad texts: letters, empty, a fraction, one above the 86400 limit, hex, trailing words,
    // blanks only, past the integer range, an exponent, and a decimal comma.
    const struct {
        const char* Field;
        const char* Text;
    } cases[] = {
        {"AvLen", "12a"}, {"AvLen", ""},          {"AvLen", "1.5"}, {"AvLen", "86401"},
        {"AvLen", "0x10"}, {"JUMO", "abc"},       {"JUMO", "9600 baud"}, {"TRM", " "},
        {"TRM", "99999999999"}, {"Size", "ten"}, {"Size", "1e3"},   {"Size", "60,5"},
    };
    for (const auto& c : cases) {
        // The page is refilled from the unchanged config each round, so exactly one field is bad
        // per case.
        Page().ConfigToPage(Parts.Config);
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
        EXPECT_FALSE(Page().PageToConfig(Parts.Config)) << c.Field << " " << c.Text;
        ASSERT_EQ(answer.Seen.size(), 1u) << c.Field << " " << c.Text;
        EXPECT_EQ(answer.Seen[0].Title, "Ошибка");
        EXPECT_EQ(answer.Seen[0].Text, "Правильно вводите числа.");
        EXPECT_EQ(answer.Seen[0].Icon, QMessageBox::Critical);
        // These are the values LoadSettings left; any partial take would change one of them.
        EXPECT_EQ(Parts.Config.Comp, "127.0.0.1") << c.Field << " " << c.Text;
        EXPECT_EQ(Parts.Config.AverageLen, 60);
        EXPECT_EQ(Parts.Config.JUMO_PortSpeed, 57600);
        EXPECT_EQ(Parts.Config.DatabaseSize, 240);
    }
}

TEST_F(SetupPageTest, LongestAverageIsOneDayOfCycles)
{
    // Surrounding spaces are trimmed, and 86400 is accepted as the inclusive upper bound; 86401 is
    // refused above.
    Page().EditAvLen->setText(" 86400 ");
    EXPECT_TRUE(Page().PageToConfig(Parts.Config));
    EXPECT_EQ(Parts.Config.AverageLen, 86400);
}

// The page takes a number exactly when the file would: what it takes is
// written, and read back from the file as itself.
TEST_F(SetupPageTest, PageAndFileTakeTheSameNumbers)
{
    const struct {
        const char* AvLen;
        const char* Speed;
        bool Taken;
    } cases[] = {
        {"1", "1200", true},   {"86400", "0", true},          {"0", "-9600", true},
        {"-5", "300", true},   {"86401", "9600", false},      {"500000000", "9600", false},
    };
    for (const auto& c : cases) {
        // Both members are reset before each case, so a refused case can be checked against the
        // previous values.
        Parts.Config.AverageLen = TConfig::DefaultAverageLen;
        Parts.Config.JUMO_PortSpeed = 57600;
        Page().ConfigToPage(Parts.Config);
        Page().EditAvLen->setText(c.AvLen);
        Page().ComboBoxJUMO_Speed->setCurrentText(c.Speed);
        TBoxAnswer answer;
        Form().ButSet->click();
        // An error box appears exactly when the page refuses the text.
        EXPECT_EQ(answer.Seen.empty(), c.Taken) << c.AvLen << " " << c.Speed;
        TConfig read;
        read.ReadKeys(TIniFile(Parts.Loader.IniFileName));
        // Config and file must agree whether the text was taken or not, since the click writes the
        // file either way.
        EXPECT_EQ(read.AverageLen.load(), Parts.Config.AverageLen.load()) << c.AvLen;
        EXPECT_EQ(read.JUMO_PortSpeed.load(), Parts.Config.JUMO_PortSpeed.load()) << c.Speed;
        if (c.Taken) {
            // A taken value reads back as the very text typed: no clamping or reformatting on the
            // way.
            EXPECT_EQ(std::to_string(read.AverageLen.load()), c.AvLen);
            EXPECT_EQ(std::to_string(read.JUMO_PortSpeed.load()), c.Speed);
        }
    }
}

// Each caption as operators know it from their manuals, in its group, on the
// row of its control and left of it (the age's unit right of it), and none
// cut off or covering another.
TEST_F(SetupPageTest, CaptionsAreTheOperatorsWords)
{
    Form().PageControl->setCurrentWidget(&Page());
    // The form is shown so its layouts give real geometry to compare.
    Form().show();
    TSetupPage& p = Page();
    const char* const mysql = "MySQL:";
    const char* const jumo = "Связь с контроллерами JUMO, ИТМ22:";
    const char* const trm = "Связь с модулем ТРМ-202:";
    const struct {
        const char* Group;
        const char* Caption;
        QWidget* Control;
    } rows[] = {
        {mysql, "Адрес сервера:", p.EditMySQL_server_name},
        {mysql, "Имя пользователя:", p.EditMySQL_login},
        {mysql, "Пароль:", p.EditMySQL_password},
        {mysql, "Автоматически удалять данные", p.CheckBoxAutoClean},
        {mysql, "которым более", p.EditDatabaseSize},
        {mysql, "суток", p.EditDatabaseSize},
        {jumo, "Порт:", p.EditJUMO_PortName},
        {jumo, "Скорость обмена:", p.ComboBoxJUMO_Speed},
        {trm, "Порт:", p.EditTRM_PortName},
        {trm, "Скорость обмена:", p.ComboBoxTRM_Speed},
        {"", "Длина скользящего среднего:", p.EditAvLen},
        {"", "Автозапуск контроля аппаратуры", p.CheckBoxAutoStart},
        {"", "Запуск в скрытом окне", p.CheckBoxAutoHide},
    };
    std::vector<std::string> shown, expected;
    for (const auto& row : rows)
        expected.push_back(std::string(row.Group) + " / " + row.Caption);
    // findChildren walks in creation order, so comparing with the expected list checks both which
    // captions exist and their order; "" stands for no group.
    for (QWidget* w : p.findChildren<QWidget*>()) {
        const auto* group = qobject_cast<QGroupBox*>(w->parentWidget());
        const std::string in = group ? group->title().toStdString() : "";
        if (const auto* label = qobject_cast<QLabel*>(w))
            shown.push_back(in + " / " + label->text().toStdString());
        else if (const auto* box = qobject_cast<QCheckBox*>(w))
            shown.push_back(in + " / " + box->text().toStdString());
    }
    EXPECT_EQ(shown, expected);

    for (const auto& row : rows) {
        const auto* group = qobject_cast<QGroupBox*>(row.Control->parentWidget());
        EXPECT_EQ(group ? group->title().toStdString() : "", row.Group) << row.Caption;
        QWidget* caption = row.Control;
        // The caption is a direct sibling label with the row's text; if none is found, the control
        // itself must be a check box carrying that text.
        for (auto* label : row.Control->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->text() == row.Caption)
                caption = label;
        if (caption == row.Control) {
            const auto* box = qobject_cast<QCheckBox*>(caption);
            ASSERT_NE(box, nullptr) << "no caption " << row.Caption;
            EXPECT_EQ(box->text().toStdString(), row.Caption);
            continue;
        }
        const QRect c = caption->geometry(), f = row.Control->geometry();
        // Vertical centres within 3 px count as one row.
        EXPECT_LT(std::abs(c.center().y() - f.center().y()), 4) << row.Caption;
        // A caption lies left of its control; only "суток", the unit, lies right of the age field.
        EXPECT_TRUE(c.right() < f.left() || std::string(row.Caption) == "суток") << row.Caption;
        EXPECT_TRUE(std::string(row.Caption) != "суток" || c.left() > f.right());
    }

    // Nothing clipped: every title and caption fits, every widget lies within
    // its parent, and no two of one parent overlap.
    for (auto* group : p.findChildren<QGroupBox*>()) {
        // The title must fit with 20 px to spare inside its group box.
        EXPECT_LT(group->fontMetrics().horizontalAdvance(group->title()) + 20, group->width())
            << group->title().toStdString();
    }
    std::vector<QWidget*> placed;
    for (QWidget* w : p.findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(w);
        const auto* box = qobject_cast<QCheckBox*>(w);
        // A line edit inside a combo box is skipped, as the combo box itself is counted.
        const bool field = (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget())) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w);
        if (!label && !box && !field)
            continue;
        const std::string name = label ? label->text().toStdString() : box ? box->text().toStdString()
                                                                           : w->metaObject()->className();
        if (label || box) {
            // A label or check box narrower than its size hint would cut its text.
            EXPECT_LE(w->sizeHint().width(), w->width()) << name;
        }
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name;
        for (QWidget* other : placed) {
            // Overlap is checked only between widgets of the same parent; nested ones always
            // overlap their parents.
            EXPECT_TRUE(other->parentWidget() != w->parentWidget() || !other->geometry().intersects(w->geometry()))
                << name << " and " << other->metaObject()->className();
        }
        placed.push_back(w);
    }
}

// An age below 60 days is raised to 60 on the page, in the config and in the file.
TEST_F(SetupPageTest, AgeBelowSixtyDaysIsShownAndWrittenAsSixty)
{
    Page().ConfigToPage(Parts.Config);
    Page().EditDatabaseSize->setText("10");
    Form().ButSet->click();
    EXPECT_EQ(Page().EditDatabaseSize->text(), "60");
    EXPECT_EQ(Parts.Config.DatabaseSize, 60);
    EXPECT_EQ(IniValue("MySQL", "DatabaseSize"), "60");
}

// A refused number stops the page from being taken, but the click still writes the file, with the
// config's previous values: AverageLen 60 and port "COM7", not the typed "/dev/ttyS9".
TEST_F(SetupPageTest, ApplyWithAMalformedNumberStillWritesThePreviousValues)
{
    Page().ConfigToPage(Parts.Config);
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
    // An apostrophe and Cyrillic letters test that the password survives encryption to the file
    // and back intact.
    Parts.Config.Password = "старый'пароль";
    Page().ConfigToPage(Parts.Config);
    Form().ButSet->click();
    const std::string first = IniValue("MySQL", "Password");
    EXPECT_EQ(DecryptPassword(first), "старый'пароль");
    Form().ButSet->click();
    // Saving the same password twice must give different ciphertext.
    EXPECT_NE(IniValue("MySQL", "Password"), first) << "every save enciphers anew";
    Page().EditMySQL_password->setText("новый");
    Form().ButSet->click();
    EXPECT_EQ(Parts.Config.Password, "новый");
    EXPECT_EQ(DecryptPassword(IniValue("MySQL", "Password")), "новый");
    // ConfigToPage never fills this field, so it still shows only what the operator typed.
    EXPECT_EQ(Page().EditMySQL_password->text(), "новый") << "the field keeps what was typed";
}

// "Скрыть" takes the page into the config (AverageLen 90) but leaves the file empty.
TEST_F(SetupPageTest, HideTakesThePageWithoutWritingTheFile)
{
    Page().ConfigToPage(Parts.Config);
    Page().EditAvLen->setText("90");
    Form().ButHide->click();
    EXPECT_EQ(Parts.Config.AverageLen, 90);
    EXPECT_EQ(IniText(), "");
}

// The server is not reached at start: the window answers during the 16
// attempts, and the page then shows what the file says, so the next save
// keeps the operator's server, ports and login.
TEST_F(SetupPageAtStart, AfterAFailedConnectionThePageShowsTheFile)
{
    // Comp names a port where nothing listens, so every connection attempt fails; ShowEmulTab=1
    // makes the emulator tab visible afterwards.
    PutIni("[main]\nJUMO_PortName=/dev/ttyUSB3\nJUMO_PortSpeed=19200\nTRM_PortName=/dev/ttyUSB4\n"
           "AverageLen=30\nShowEmulTab=1\n[MySQL]\nComp=127.0.0.1:" +
           std::to_string(UnusedTcpPort()) + "\nLogin=plant\nDatabaseSize=400\n");
    // A 1 s pause between attempts keeps the load long enough to probe, yet within the 90 s wait
    // below.
    Parts.Loader.ConnectPauseMs = 1000;
    bool settingsShown = false;
    QObject::connect(&Service, &TServiceControl::SettingsShown, [&] { settingsShown = true; });
    Service.StartUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Service.State() == TServiceState::Loading; }, 10000));
    bool answered = false;
    // The single shot fires only if the event loop runs during the load; it must find the service
    // still loading.
    QTimer::singleShot(50, [&] { answered = Service.State() == TServiceState::Loading; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000))
        << "the window's event loop runs while the server is tried";
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsShown; }, 90000));
    EXPECT_FALSE(Parts.Storage.SQLConnectionUser.Connected());
    EXPECT_EQ(Page().EditMySQL_server_name->text().toStdString(), Parts.Config.Comp);
    EXPECT_EQ(Page().EditJUMO_PortName->text(), "/dev/ttyUSB3");
    EXPECT_EQ(Page().ComboBoxJUMO_Speed->currentText(), "19200");
    EXPECT_EQ(Page().EditAvLen->text(), "30");
    EXPECT_TRUE(Form().PageControl->isTabVisible(Form().PageControl->indexOf(
        Form().TabSheetEmul)));
    // Saving now writes back what was read from the file, so the plant's values survive the failed
    // start.
    Form().ButSet->click();
    EXPECT_EQ(IniValue("MySQL", "Comp"), Parts.Config.Comp);
    EXPECT_EQ(IniValue("MySQL", "Login"), "plant");
    EXPECT_EQ(IniValue("main", "TRM_PortName"), "/dev/ttyUSB4");
    EXPECT_EQ(IniValue("MySQL", "DatabaseSize"), "400");
}

// While the server is tried the page still holds its design values: Enter,
// "Скрыть" and "Принять изменения" take none of them, and the plant's
// settings reach the file unchanged at the exit.
TEST_F(SetupPageAtStart, EnterAndApplyDuringTheLoadTakeNothing)
{
    // AutoStart=1, and the password is stored encrypted, as the program writes it.
    PutIni("[main]\nJUMO_PortName=/dev/ttyUSB3\nJUMO_PortSpeed=19200\nAutoStart=1\n[MySQL]\nComp=127.0.0.1:" +
           std::to_string(UnusedTcpPort()) + "\nLogin=plant\nPassword=" + EncryptPassword("тайна") + "\n");
    Service.StartUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Service.State() == TServiceState::Loading; }, 10000));
    // Enter and "Скрыть" during the load must not take the page's design values into the config.
    QTest::keyClick(&Form(), Qt::Key_Return);
    Form().ButHide->click();
    {
        TBoxAnswer answer;
        // "Принять изменения" answers with a box saying the settings are still loading, and takes
        // nothing.
        Form().ButSet->click();
        ASSERT_EQ(answer.Seen.size(), 1u);
        EXPECT_THAT(answer.Seen[0].Text.toStdString(), HasSubstr("еще загружаются"));
    }
    EXPECT_EQ(Parts.Config.JUMO_PortName, "/dev/ttyUSB3");
    EXPECT_EQ(Parts.Config.JUMO_PortSpeed, 19200);
    EXPECT_EQ(Parts.Config.Login, "plant");
    // The exit writes the file; it must still hold the plant's values, password included.
    Service.Exit(TExitReason::Operator);
    EXPECT_EQ(IniValue("main", "JUMO_PortName"), "/dev/ttyUSB3");
    EXPECT_EQ(IniValue("main", "JUMO_PortSpeed"), "19200");
    EXPECT_EQ(IniValue("MySQL", "Login"), "plant");
    EXPECT_EQ(DecryptPassword(IniValue("MySQL", "Password")), "тайна");
}

}  // namespace
