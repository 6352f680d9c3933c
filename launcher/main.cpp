// ZelvorStudioApp: starts the workstation's Java application in the embedded Java VM.

#include "launcher/LauncherEntry.h"

int main(int argc, char** argv)
{
    return zelvor::launcher::runLauncher(argc, argv);
}
