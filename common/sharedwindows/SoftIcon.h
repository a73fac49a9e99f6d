#pragma once
// The program's window icon: "Soft.ico" of the home (the installation's
// own), else of the program's resource folder, when it is a plain file
// holding a picture; else the skin's program icon. GUI thread.

#include <QIcon>

QIcon LoadSoftIcon();
