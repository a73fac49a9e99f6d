/*
 * A program written in C against Devlink's public headers: it calls the
 * door exports by the names the interface gives them and links against the
 * shared library.
 */
#include "control/tests/DoorExportsFromC.h"

#include "devlink/door.h"

int SetRecordServerFromC(const char* host, int port)
{
    return DURED_ClientSetDRXRecordServerUrl(host, port, "user", "word", "10.0.0.5", 8080, "", "");
}

int OpenDoorFromC(const char* host, int port, const char* password)
{
    return DURED_ClientDRXOpenDoor(host, port, password, 0);
}
