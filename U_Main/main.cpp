#include <thread>

#include "U_Main.h"
#include "application.h"

int main(int argc, char** argv)
{
    // Reading the font configuration takes about as long as connecting to
    // the display, and the window's text needs it first: doing the two side
    // by side brings the first frame sooner.
    std::jthread fonts(tavrena::loadFontConfiguration);
    tavrena::Application app(argc, argv);
    tavrena::setUpApplication(app);
    fonts.join();
    tavrena::TForm1 Form1;
    tavrena::afterFirstPaint(&Form1, tavrena::setApplicationIcon);
    Form1.show();
    // Tooltips show only in the active window.
    Form1.activateWindow();
    return tavrena::runEventLoop(app);
}
