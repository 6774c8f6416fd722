#include "U_Main.h"
#include "application.h"

int main(int argc, char** argv)
{
    tavrena::StartupPreparation preparation;
    tavrena::Application app(argc, argv);
    preparation.applicationReady();
    tavrena::setUpApplication(app);
    tavrena::TForm1 Form1;
    preparation.finish();
    tavrena::afterFirstPaint(&Form1, tavrena::setApplicationIcon);
    Form1.show();
    // Tooltips show only in the active window.
    Form1.activateWindow();
    return tavrena::runEventLoop(app);
}
