/*
 * Shows the operator's message boxes with Qt. On the GUI thread, Ask runs a modal box and returns
 * the button that was pressed. From any other thread, Post queues a lambda on the application
 * object that opens a non-modal box, and the caller returns at once. Tell picks one of these two
 * paths for Error and Warning.
 */
#include "window/WindowDialogs.h"

#include "window/WindowStyle.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

using windowstyle::Q;

namespace {

bool OnGuiThread()
{
    // This needs the application object to exist.
    return QThread::currentThread() == qApp->thread();
}

QWidget* Parent()
{
    // This is the active window at the time of the call and may be null, in which case the box has
    // no parent.
    return QApplication::activeWindow();
}

int Ask(QMessageBox::Icon icon, const std::string& caption, const std::string& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, Q(caption), Q(text), buttons, Parent());
    box.setDefaultButton(defaultButton);
    // exec blocks in a nested event loop until the box closes and returns the StandardButton
    // pressed.
    return box.exec();
}

// A box shown later on the GUI thread, without waiting for it.
void Post(QMessageBox::Icon icon, const std::string& caption, const std::string& text)
{
    QMetaObject::invokeMethod(
        qApp,
        [icon, caption = Q(caption), text = Q(text)] {
            auto* box = new QMessageBox(icon, caption, text, QMessageBox::Ok, Parent());
            // The box is on the heap because open returns at once; WA_DeleteOnClose frees it when
            // it closes.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        },
        Qt::QueuedConnection);
}

void Tell(QMessageBox::Icon icon, const std::string& caption, const std::string& text)
{
    if (OnGuiThread())
        Ask(icon, caption, text, QMessageBox::Ok, QMessageBox::Ok);
    else
        Post(icon, caption, text);
}

}  // namespace

bool TWindowDialogs::Question(const std::string& caption, const std::string& text, TQuestionIcon icon)
{
    const auto boxIcon = icon == TQuestionIcon::Warning ? QMessageBox::Warning : QMessageBox::Question;
    if (!OnGuiThread()) {
        Post(boxIcon, caption, text);
        // A posted question cannot be answered in time, so it counts as "No".
        return false;
    }
    // "No" is the default button, so pressing Enter declines.
    return Ask(boxIcon, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void TWindowDialogs::Error(const std::string& caption, const std::string& text)
{
    Tell(QMessageBox::Critical, caption, text);
}

void TWindowDialogs::Warning(const std::string& caption, const std::string& text)
{
    Tell(QMessageBox::Warning, caption, text);
}
