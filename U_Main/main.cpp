#include "U_Main.h"
#include "application.h"

int main(int argc, char** argv)
{
    tavrena::Application app(argc, argv);
    tavrena::setUpApplication(app);
    tavrena::TForm1 Form1;
    Form1.show();
    // Tooltips show only in the active window.
    Form1.activateWindow();
    return tavrena::runEventLoop(app);
}
