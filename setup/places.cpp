// places.cpp -- the directories of the configuration files, checked before
// the first of them is written, so that a run that cannot finish ends
// without leaving a half-configured server behind.
#include "places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "i18n/i18n.h"
#include "os/os.h"
#include "setup.h"

int CanTakeFile(const char* dir) {
    char path[kAnswerMax + 64];
    if (snprintf(path, sizeof path, "%s", dir) >= int(sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Walk up to the nearest entry that exists: it must be a directory we
    // may write into.
    for (;;) {
        struct stat record;
        if (stat(path, &record) == 0) {
            if (!S_ISDIR(record.st_mode)) {
                errno = ENOTDIR;
                return -1;
            }
            return access(path, W_OK | X_OK);
        }
        if (errno != ENOENT) return -1;
        char* slash = strrchr(path, '/');
        while (slash && slash > path && slash[1] == '\0') { // trailing "/"
            *slash = '\0';
            slash = strrchr(path, '/');
        }
        if (!slash) {
            snprintf(path, sizeof path, ".");
        } else if (slash == path) {
            path[1] = '\0';
        } else {
            *slash = '\0';
        }
    }
}

// Ends the run: the directory dir (native) cannot take its file.
[[noreturn]] static void RefusePlace(const char* dir) {
    char reason[kErrTextMax];
    osstrerror(reason);
    char shown[kPackedMax];
    ToPacked(dir, shown, sizeof shown);
    ErrorFramef(i18n("Error: the directory %s cannot be created or written: %s"), shown, reason);
    exit(kExitRefused);
}

void CheckFilePlaces() {
    if (CanTakeFile(answers.installdir) != 0) RefusePlace(answers.installdir);
    char qen[kAnswerMax + 16];
    if (snprintf(qen, sizeof qen, "%s/global/qen", answers.datadir) >= int(sizeof qen)) {
        errno = ENAMETOOLONG;
        RefusePlace(answers.datadir);
    }
    if (CanTakeFile(qen) != 0) RefusePlace(qen);
    // kavrionvars goes to /etc/sysconfig, or to /etc only when there is no
    // /etc/sysconfig at all (the scripts would read a stale file there).
    struct stat record;
    if (stat("/etc/sysconfig", &record) == 0) {
        if (CanTakeFile("/etc/sysconfig") != 0) RefusePlace("/etc/sysconfig");
        return;
    }
    if (errno != ENOENT) RefusePlace("/etc/sysconfig");
    if (access("/etc", W_OK | X_OK) != 0) RefusePlace("/etc");
}
