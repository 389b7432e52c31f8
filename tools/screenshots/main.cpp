// vireya-screenshots: the operator window on a running plant, page by page,
// saved as PNG pictures for the documentation. Runs the same service and
// window as the program, in this process, so it can wait for the values to
// arrive and open each page itself.
#include "acquisition/ReceptionService.h"
#include "window/ErrorWindows.h"
#include "components/Flypanel.h"
#include "components/Mongraph.h"
#include "platform/HomeDir.h"
#include "window/Responsive.h"
#include "window/TrendsPage.h"
#include "window/WindowShell.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int PlantWaitMs = 90000;

bool Save(QWidget& widget, const fs::path& file)
{
    WaitWithEvents([] { return false; }, 400);
    const bool ok = widget.grab().save(QString::fromStdString(file.string()), "PNG");
    std::cerr << (ok ? "saved " : "could not save ") << file.string() << "\n";
    return ok;
}

// Acquisition runs, every device has answered and a few cycles were stored.
bool PlantRuns(const TReceptionService& service)
{
    const TServiceSnapshot s = service.Snapshot(TPuFrame::Instant);
    for (const TDateTime polled : s.LastPollTime)
        if (polled <= 0)
            return false;
    return s.ControlRunFlag && s.CycleCount >= 12;
}

// The trends page over the demo plant's last eight hours: four signals, the
// cursor two hours back, the signal panel slid away and then open.
bool ShootTrends(TFormMain& form, const fs::path& out)
{
    TTrendsPage& page = *form.TabSheetTrends;
    for (const char* name : {"TNK23", "G2", "T1", "T2"})
        for (QListWidgetItem* item : page.ListSignals->findItems(name, Qt::MatchExactly))
            item->setCheckState(Qt::Checked);
    page.ComboSpan->setCurrentIndex(1);
    form.PageControl->setCurrentWidget(&page);
    WaitWithEvents([&] { return !page.Reading(); }, 10000);
    for (int i = 0; i < 120; ++i) {
        QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QCoreApplication::sendEvent(page.GraphTrend, &left);
    }
    TFlyPanel& panel = *page.PanelSignals;
    QCursor::setPos(form.mapToGlobal(QPoint(form.width() - 20, form.height() / 2)));
    WaitWithEvents([&] { return panel.GetHidden(); }, 10000);
    bool ok = Save(form, out / "window-trends.png");
    QCursor::setPos(panel.mapToGlobal(QPoint(panel.width() / 2, panel.height() / 2)));
    WaitWithEvents([&] { return !panel.GetHidden() && !panel.GetShowing(); }, 10000);
    return Save(form, out / "window-trends-panel.png") && ok;
}

int Shoot(TReceptionService& service, TWindowShell& shell, const fs::path& out)
{
    if (!WaitWithEvents([&] { return PlantRuns(service); }, PlantWaitMs)) {
        std::cerr << "vireya-screenshots: the plant did not start\n";
        return 1;
    }
    TFormMain& form = shell.Form();
    const char* const pages[] = {"settings", "state",       "signals", "emulator",
                                 "pu-state", "calibration", "control"};
    bool ok = true;
    for (int i = 0; i < form.PageControl->indexOf(form.TabSheetTrends); ++i) {
        form.PageControl->setCurrentIndex(i);
        ok = Save(form, out / ("window-" + std::string(pages[i]) + ".png")) && ok;
    }
    ok = ShootTrends(form, out) && ok;
    AddEvent(TEventLevel::Warning, "Плотность суспензии вне допустимых пределов. Проверьте подачу магнетита.", 0x01);
    TShowErrorForm& error = shell.ErrorWindows().Shared();
    WaitWithEvents([&] { return error.isVisible(); }, 5000);
    ok = Save(error, out / "error-window.png") && ok;
    AddEvent(TEventLevel::Warning, "Нет связи с регулятором ТРМ-202 больше минуты.", 0x81);
    WaitWithEvents([&] { return error.Label3->text().startsWith("Нет связи"); }, 5000);
    ok = Save(error, out / "error-window-red.png") && ok;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || std::string(argv[1]) != "--home" || std::string(argv[3]) != "--out") {
        std::cerr << "Usage: vireya-screenshots --home DIR --out DIR\n";
        return 2;
    }
    platform::SetHomeDir(argv[2]);
    fs::current_path(argv[2]);
    const fs::path out = fs::absolute(argv[4]);
    QApplication app(argc, argv);
    TErrorWindows errors;
    TReceptionService service({.LogStarted = true, .AlertSink = &errors});
    TWindowShell shell(service, errors);
    shell.Start();
    const int status = Shoot(service, shell, out);
    shell.End();
    return status;
}
