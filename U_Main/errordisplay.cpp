/*
 * Catches std::exception around a command, an event's delivery or the whole event loop, and turns
 * its message bytes into text for a modal box.
 */
#include "errordisplay.h"

#include <QMessageBox>
#include <QStringDecoder>
#include <QWidget>

#include <cstdlib>
#include <exception>

#include "application.h"
#include "tavrena/error.h"

namespace tavrena {

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // The failure has unwound through Qt's delivery of the event, after
        // which Qt supports nothing but leaving the event loop.
        showErrorBox(activeWindow(), e.what());
        // Comes after the box has closed, since exit() would end the box's own event loop too.
        QCoreApplication::exit(EXIT_FAILURE);
    }
    return false;
}

QString messageText(std::string_view message)
{
    // Stateless makes a sequence cut off at the end an error, so a message ending in a lone byte
    // 0xE9 is read as Latin-1 "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView bytes(message.data(), static_cast<qsizetype>(message.size()));
    // The decoding runs in this conversion to QString, so hasError() tells nothing before it.
    QString text = utf8(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

void showErrorBox(QWidget* parent, std::string_view message)
{
    QMessageBox box(QMessageBox::Critical, kTitle, messageText(errorBoxText(message)), QMessageBox::Ok, parent);
    box.setObjectName("ErrorBox");
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool runGuarded(QWidget* parent, const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        showErrorBox(parent, e.what());
    }
    return false;
}

int runEventLoop(QWidget* window, int (*loop)())
{
    // Stays the result when loop() throws, as the assignment is then never reached.
    int status = EXIT_FAILURE;
    runGuarded(window, [&] { status = loop(); });
    return status;
}

} // namespace tavrena
