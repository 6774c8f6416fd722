/*
 * Prepares the process, runs the window's event loop and exits with its status.
 */
#include "U_Main.h"
#include "application.h"
#include "errordisplay.h"
#include "tavrena/fdio.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    tavrena::protectFilesAtStart();
    tavrena::keepSoundCookieOffDisk();
    // Declared outside the block so it outlives the window and application, destroyed in that
    // order before endProcess().
    int status = EXIT_FAILURE;
    {
        tavrena::Application app(argc, argv);
        tavrena::setUpApplication(app);
        tavrena::quitOnTerminationSignals();
        tavrena::TForm1 Form1;
        Form1.show();
        // Tooltips show only in the active window.
        Form1.activateWindow();
        status = tavrena::runEventLoop(&Form1);
    }
    tavrena::endProcess(status);
}
