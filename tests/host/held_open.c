/* Preloaded into patrev by a host test: an open of the path in PATREV_TEST_HELD_PATH waits for
   as long as the file PATREV_TEST_HOLD exists, as the open of a device that takes its time does.
   The first open of the path, at start, is never held. A rename onto the path in
   PATREV_TEST_HELD_RENAME waits the same way, so that a test can change the folder under it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int heldOpens;

static void holdIfAsked(const char *path) {
    const char *held = getenv("PATREV_TEST_HELD_PATH");
    const char *hold = getenv("PATREV_TEST_HOLD");
    if (held == NULL || hold == NULL || path == NULL || strcmp(path, held) != 0) {
        return;
    }
    if (__atomic_fetch_add(&heldOpens, 1, __ATOMIC_SEQ_CST) == 0) {
        return;
    }
    while (access(hold, F_OK) == 0) {
        usleep(10000);
    }
}

static int openWith(const char *name, const char *path, int flags, va_list arguments) {
    int (*next)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, name);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : 0;
    holdIfAsked(path);
    return next(path, flags, mode);
}

int open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    int fd = openWith("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int open64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    int fd = openWith("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int rename(const char *from, const char *to) {
    int (*next)(const char *, const char *) =
        (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    const char *held = getenv("PATREV_TEST_HELD_RENAME");
    const char *hold = getenv("PATREV_TEST_HOLD");
    if (held != NULL && hold != NULL && to != NULL && strcmp(to, held) == 0) {
        while (access(hold, F_OK) == 0) {
            usleep(10000);
        }
    }
    return next(from, to);
}
