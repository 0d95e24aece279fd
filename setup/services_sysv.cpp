// services_sysv.cpp -- the start-up services as run-level scripts: the
// scripts of the server tree copied into the layout of the distribution and
// linked into run levels 3 and 5, then started with the installed scripts.
//
// Everything is checked before the first change; each script and each link
// is then replaced by a rename, so a failure or a kill at any point leaves
// every script and link either as it was or as it should be.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "heap/heap.h"
#include "i18n/i18n.h"
#include "output/output.h"
#include "services.h"

// In the order the scripts are copied, linked and registered.
static constexpr std::array<Service, 3> kServices = {
    {{"vexal", 91}, {"vxagent", 92}, {"dbgw", 90}}};
// These two lists describe the same run levels and have to be changed together. LinkOf forms a
// link's directory from a number in kRunLevels, while CheckScriptDirectories tests the paths in
// kLinkDirectories, so a level added to the first alone would get links in a directory nobody had
// checked.
static constexpr std::array<int, 2> kRunLevels = {3, 5};
static constexpr std::array<const char*, 2> kLinkDirectories = {"/etc/rc.d/rc3.d",
                                                                "/etc/rc.d/rc5.d"};

// The run-level link of service s, and the script it points at (both without root).
static void LinkOf(const ScriptLayout* layout, int level, const Service& s, char* link,
                   char* target, size_t size) {
    // For vexal at level 3 this gives /etc/rc.d/rc3.d/S91vexal. One size serves both buffers, so
    // callers must pass link and target of equal length.
    snprintf(link, size, "/etc/rc.d/rc%d.d/S%d%s", level, s.order, s.name);
    snprintf(target, size, "%s/%s", layout->initdir, s.name);
}

// The buffer failed doubles as the work space for each path, so on -1 it already names the
// directory that errno is about. After success it is emptied.
int CheckScriptDirectories(const char* root, const ScriptLayout* layout, char* failed,
                           size_t size) {
    const char* dirs[] = {layout->initdir, kLinkDirectories[0], kLinkDirectories[1]};
    for (const char* dir : dirs) {
        snprintf(failed, size, "%s%s", root, dir);
        if (CheckWritableDirectory(failed) != 0) return -1;
    }
    failed[0] = '\0';
    return 0;
}

// Removes "." and ".." and repeated slashes from an absolute path, in place.
static void Normalise(char* path) {
    // Works in place because out never overtakes in: each name written with one slash had at least
    // one slash before it in the input. For example, /etc/rc.d/rc3.d/../init.d//vexal becomes
    // /etc/rc.d/init.d/vexal.
    char* out = path;
    const char* in = path;
    while (*in) {
        while (*in == '/')
            in++;
        const char* end = in + strcspn(in, "/");
        const size_t n = size_t(end - in);
        if (n == 0 || (n == 1 && in[0] == '.')) {
            // nothing
        } else if (n == 2 && in[0] == '.' && in[1] == '.') {
            // Steps back onto the slash before the last name kept, so the next name overwrites
            // both. At the start of the path there is nothing to drop, and ".." stays at the top
            // directory.
            while (out > path && *--out != '/') {
            }
        } else {
            *out++ = '/';
            // Source and destination can overlap when little has been removed so far, which memcpy
            // would not allow.
            memmove(out, in, n);
            out += n;
        }
        in = end;
    }
    // When every name was dropped, as in "/..", the result is "/" and not an empty string.
    if (out == path) *out++ = '/';
    *out = '\0';
}

LinkPlace ExamineLinkPlace(const char* root, const char* link, const char* target) {
    char path[kFormedMax];
    struct stat status;
    snprintf(path, sizeof path, "%s%s", root, link);
    // lstat looks at the link itself, so a link whose script is missing still counts as something
    // standing there. An error other than ENOENT gives Foreign, which makes CheckScripts stop
    // rather than replace what it could not examine.
    if (lstat(path, &status) != 0) return errno == ENOENT ? LinkPlace::Empty : LinkPlace::Foreign;
    if (!S_ISLNK(status.st_mode)) return LinkPlace::Foreign;
    char seen[kFormedMax];
    // readlink adds no terminator, hence the byte kept back for it.
    const ssize_t n = readlink(path, seen, sizeof seen - 1);
    if (n < 0) return LinkPlace::Foreign;
    seen[n] = '\0';
    char resolved[2 * kFormedMax];
    // The comparison leaves root out, because LinkScripts also stores targets without it. A
    // relative target is put behind the directory of the link: ../init.d/vexal seen at
    // /etc/rc.d/rc3.d/S91vexal becomes /etc/rc.d/rc3.d/../init.d/vexal before it is normalised.
    if (seen[0] == '/') {
        snprintf(resolved, sizeof resolved, "%s", seen);
    } else {
        const char* slash = strrchr(link, '/');
        snprintf(resolved, sizeof resolved, "%.*s/%s", int(slash - link), link, seen);
    }
    Normalise(resolved);
    // Only the text is compared. A target that reaches the same script through another linked
    // directory is therefore Foreign.
    return strcmp(resolved, target) == 0 ? LinkPlace::Ours : LinkPlace::Foreign;
}

// Reads the whole file path into a heap block (*text, released by the
// caller) and its mode. Returns its size, or -1 with errno set.
static ssize_t ReadSource(const char* path, char** text, mode_t* mode) {
    const int fd = OpenRetry(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (errno == 0 || S_ISDIR(status.st_mode)) errno = EISDIR;
        close(fd);
        return -1;
    }
    *mode = status.st_mode;
    *text = static_cast<char*>(VxMalloc(uint32_t(status.st_size + 1), Here(tag::SetupSvc)));
    ssize_t got = 0;
    // read may deliver less than asked, so it is repeated up to the size fstat gave. An empty file
    // skips the loop and returns 0 with a block that the caller still has to release.
    while (got < status.st_size) {
        const ssize_t n = read(fd, *text + got, size_t(status.st_size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO; // shorter than it said
            VxFree(*text, Here(tag::SetupSvc));
            *text = nullptr;
            close(fd);
            return -1;
        }
        got += n;
    }
    close(fd);
    return got;
}

static void SourceOf(const ScriptLayout* layout, const char* installdir, const Service& s,
                     char* out, size_t size) {
    snprintf(out, size, "%s/%s/%s", installdir, layout->source, s.name);
}

// Every check that can be made before the first change.
static int CheckScripts(const char* root, const ScriptLayout* layout, const char* installdir) {
    for (const Service& s : kServices) {
        char source[kFormedMax];
        SourceOf(layout, installdir, s, source, sizeof source);
        // Reading is enough here, because the scripts are copied and the copies get their own
        // execute bits; the units way runs the source itself and asks for X_OK.
        if (CheckSourceScript(source, R_OK) != 0) {
            return ReportPathError(i18n_noop("Error: the start-up script %s cannot be read: %s."),
                                   source);
        }
    }
    char failed[kFormedMax];
    if (CheckScriptDirectories(root, layout, failed, sizeof failed) != 0) {
        return ReportPathError(i18n_noop("Error: cannot install the start-up services in %s: %s."),
                               failed);
    }
    for (const Service& s : kServices) {
        char installed[kFormedMax];
        struct stat status;
        snprintf(installed, sizeof installed, "%s%s/%s", root, layout->initdir, s.name);
        // rename cannot put a file over a directory. Finding one now avoids a failure in
        // CopyScripts after other scripts have already been replaced.
        if (stat(installed, &status) == 0 && S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return ReportPathError(
                i18n_noop("Error: cannot install the start-up services in %s: %s."), installed);
        }
    }
    // Covers all six places, three services in two run levels. Both Empty and Ours pass, since
    // LinkScripts handles them alike.
    for (int level : kRunLevels) {
        for (const Service& s : kServices) {
            char link[64], target[64];
            LinkOf(layout, level, s, link, target, sizeof link);
            if (ExamineLinkPlace(root, link, target) == LinkPlace::Foreign) {
                char shownLink[3 * kFormedMax + 1], shownTarget[3 * sizeof target + 1];
                char path[kFormedMax];
                snprintf(path, sizeof path, "%s%s", root, link);
                ToPacked(path, shownLink, sizeof shownLink);
                ToPacked(target, shownTarget, sizeof shownTarget);
                ErrorFramef(i18n("Error: %s is not a link to %s; nothing has been changed."),
                            shownLink, shownTarget);
                return kExitServicesFailed;
            }
        }
    }
    return 0;
}

// Copies the scripts: all three are written beside their places first, then
// each is renamed over the old one.
static int CopyScripts(const char* root, const ScriptLayout* layout, const char* installdir) {
    char installed[kServices.size()][kFormedMax];
    for (size_t i = 0; i < kServices.size(); i++) {
        char source[kFormedMax];
        SourceOf(layout, installdir, kServices[i], source, sizeof source);
        snprintf(installed[i], sizeof installed[i], "%s%s/%s", root, layout->initdir,
                 kServices[i].name);
        char* text = nullptr;
        mode_t mode = 0;
        const ssize_t size = ReadSource(source, &text, &mode);
        // Stays -1 when the source could not be read, so one branch below cleans up for both
        // failures; size then tells which path to report.
        int written = -1;
        if (size >= 0) {
            // Drops write permission for group and others and any set-id bits, and lets everybody
            // execute: 0700 becomes 0711, and 0664 becomes 0755.
            written = WriteTemporary(installed[i], text, size_t(size), (mode & 0755) | 0111);
            VxFree(text, Here(tag::SetupSvc));
        }
        if (written != 0) {
            for (size_t j = 0; j < i; j++)
                DropTemporary(installed[j]);
            return size < 0
                       ? ReportPathError(
                             i18n_noop("Error: the start-up script %s cannot be read: %s."), source)
                       : ReportPathError(i18n_noop("Error: cannot write %s: %s."), installed[i]);
        }
    }
    // Renaming starts only when all three temporaries are complete. If one rename fails, the
    // scripts before it stay new, those after it stay old, and their temporaries are removed.
    for (size_t i = 0; i < kServices.size(); i++) {
        if (CommitTemporary(installed[i]) != 0) {
            for (size_t j = i + 1; j < kServices.size(); j++)
                DropTemporary(installed[j]);
            return ReportPathError(i18n_noop("Error: cannot write %s: %s."), installed[i]);
        }
    }
    return 0;
}

// Makes each link beside its place and renames it over what is there.
static int LinkScripts(const char* root, const ScriptLayout* layout) {
    for (int level : kRunLevels) {
        for (const Service& s : kServices) {
            char link[64], target[64], path[kFormedMax], temporary[kFormedMax];
            LinkOf(layout, level, s, link, target, sizeof link);
            snprintf(path, sizeof path, "%s%s", root, link);
            TemporaryOf(path, temporary, sizeof temporary);
            // symlink fails on an existing name, so a temporary left by a killed run has to go
            // first. The same limit is why the link is made beside its place and renamed, which
            // also leaves no moment without a link.
            if ((unlink(temporary) != 0 && errno != ENOENT) || symlink(target, temporary) != 0 ||
                rename(temporary, path) != 0) {
                // The unlink that cleans up may change errno, which ReportPathError needs for the
                // reason.
                const int error = errno;
                unlink(temporary);
                errno = error;
                return ReportPathError(i18n_noop("Error: cannot write %s: %s."), path);
            }
            // The link is already in place here; a failure means only that the directory could not
            // be synced, and the remaining links are not made.
            if (SyncDirectoryOf(path) != 0) {
                return ReportPathError(i18n_noop("Error: cannot write %s: %s."), path);
            }
        }
    }
    return 0;
}

// Scripts come before links, so that a new link never points at a script not yet installed. Each
// step has reported its own failure, so the result is just passed on.
int InstallScripts(const char* root, const ScriptLayout* layout, const char* installdir) {
    int result = CheckScripts(root, layout, installdir);
    if (result == 0) result = CopyScripts(root, layout, installdir);
    if (result == 0) result = LinkScripts(root, layout);
    if (result != 0) return result;
    // insserv is given no root and works on the running system's own directories. A failure ends
    // the step with the scripts and links left installed.
    if (layout->insserv) {
        for (const Service& s : kServices) {
            char command[64];
            snprintf(command, sizeof command, "insserv -d %s", s.name);
            const int status = RunChecked(command);
            if (status != 0) {
                ErrorFramef(i18n("Error: the command %s failed with status %d."), command, status);
                return kExitServicesFailed;
            }
        }
    }
    Logf("\n%s\n", i18n(layout->message));
    return 0;
}

int StartScripts(const ScriptLayout* layout) {
    int result = 0;
    // Goes on after a failure, so every service is tried and each failure is reported; one is
    // enough to make the result kExitServicesFailed. The order is that of kStartOrder, gateway
    // first, not the copying order of kServices.
    for (const Service& s : kStartOrder) {
        char command[64];
        snprintf(command, sizeof command, "%s/%s start", layout->initdir, s.name);
        const int status = RunChecked(command);
        if (status != 0) {
            ErrorFramef(i18n("Error: the service %s did not start (status %d)."), s.name, status);
            result = kExitServicesFailed;
        }
    }
    return result;
}
