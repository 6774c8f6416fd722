#include "tavrena/cli.h"

int main(int argc, char** argv)
{
    return tavrena::runConvertCli(argc, argv);
}
