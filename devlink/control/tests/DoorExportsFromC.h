#ifndef DOOR_EXPORTS_FROM_C_H
#define DOOR_EXPORTS_FROM_C_H
/* Door exports called from a C translation unit. */

#ifdef __cplusplus
extern "C" {
#endif

int SetRecordServerFromC(const char* host, int port);
int OpenDoorFromC(const char* host, int port, const char* password);

#ifdef __cplusplus
}
#endif

#endif
