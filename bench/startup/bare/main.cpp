// The start-up benchmark's yardstick: the least a Qt Widgets program does to
// show a window like Tavrena's (frameless, 347 x 438, centred on the screen),
// filled with the colour the benchmark watches for at the output box's spot.

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setWindowTitle("Bare");
    window.setFixedSize(347, 438);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, QColor(215, 134, 42));
    window.setPalette(colours);
    window.setAutoFillBackground(true);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    window.move(screen.x() + (screen.width() - window.width()) / 2, screen.y() + (screen.height() - window.height()) / 2);
    window.show();
    return app.exec();
}
