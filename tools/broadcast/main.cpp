// Broadcast: speaks through the computer's microphone to the suite's
// cameras and encoders, and switches their doors, sirens and power outputs.
// Started by the Client; takes no arguments.

#include <QApplication>

#include "CVQTriggerApp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CVQTriggerApp theApp;
    return theApp.InitInstance();
}
