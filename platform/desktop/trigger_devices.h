// The devices a trigger output writes: the operating system's side of trigger_outputs.cpp. One
// implementation per system (platform/posix/trigger_devices_posix.cpp,
// platform/windows/trigger_devices_windows.cpp); the parallel port is parallel_port.h's.
#ifndef PLATFORM_DESKTOP_TRIGGER_DEVICES_H
#define PLATFORM_DESKTOP_TRIGGER_DEVICES_H

#include <stdint.h>

enum TriggerKind { TriggerParport, TriggerSerial, TriggerFile };

int triggerSerialOpen(const char *path, uint32_t baud, int &error);
// The serial trigger interface as a plain byte pipe: raw 8N1 at baud, no flow control, writes
// that never wait long; its descriptor, or -1 with the errno value in error.
bool triggerSerialHungUp(int fd);
// The interface went away (a pulled adapter), told between writes.
int triggerFileOpen(const char *path, int &error);
// A plain file (appended, made if missing) or a FIFO (written without waiting; one without a
// reader fails); its descriptor, or -1 with error.
bool triggerDeviceWrite(int fd, uint8_t value, int &error);
// One byte to a serial interface or a file; false with error (EAGAIN: full for now).
void triggerDeviceClose(int fd);
bool triggerDeviceGone(int error);
// After this error the device is gone (unplugged, hung up, its reader closed), as opposed to
// one that is only full for now.
const char *triggerDeviceHint(TriggerKind kind, int error);
// What to do about an open's error, in parentheses after it; "" when there is nothing to add.
const char *triggerDeviceExamples();
// Options naming this system's trigger devices, for the notice that none is named.

#endif
