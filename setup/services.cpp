// services.cpp -- server initialisation, distribution detection and the
// entry of the start-up services: which way they are installed (run-level
// scripts in services_sysv.cpp, systemd units in services_systemd.cpp), the
// checks made before anything is written, and the hints of the ending.
//
// Sections: initialisation; distribution; the decision; shared helpers;
// entries of the driver.
#include "services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commandline.h"
#include "i18n/i18n.h"
#include "os/os.h"
#include "output/output.h"

// ---- Initialisation ----

// Runs command with system() after our own pending output. Returns the wait status.
static int RunShell(const char* command) {
    // The child writes straight to the same descriptor; text still waiting in our buffer would
    // otherwise appear after its output.
    fflush(stdout);
    return system(command);
}

// A probe that fails other than by "no such file" cannot tell absent from present.
static bool Absent(int error) {
    // ENOTDIR counts too: when a parent in the path is a plain file, nothing can exist below it.
    return error == ENOENT || error == ENOTDIR;
}

// Reports the current errno for path, so call it before anything else can change errno. The format
// takes two strings, the path and then the reason. The value returned is an exit status, which
// lets a caller pass it straight to exit.
int ReportPathError(const char* format, const char* path) {
    char packed[kPackedMax];
    const int error = errno;
    ToPacked(path, packed, sizeof packed);
    errno = error;
    ErrorFramef(i18n(format), packed, osstrerror(nullptr));
    return kExitServicesFailed;
}

// Runs the server once and returns 0 only when it ended with status 0 and server.db exists
// afterwards; each failure is reported here before -1 is returned. Whether server.db was there
// beforehand decides the command: with it the server runs without a configuration file, without it
// vexal.conf is passed with -c, so that file has to be written before this call.
int InitVexalService(const char* installdir) {
    char path[kAnswerMax + 32];
    // Leaves room for quoting that turns each byte of the path into four.
    char server[4 * sizeof path + 8];
    char config[4 * sizeof path + 8];
    char command[2 * sizeof server + 64];
    struct stat status;
    if (snprintf(path, sizeof path, "%s/server.db", installdir) >= int(sizeof path)) return -1;
    const bool known = stat(path, &status) == 0;
    // A probe that failed for another reason, such as a denied search permission, must not be
    // taken for a missing database, or the first-time command would run on an existing one.
    if (!known && !Absent(errno)) {
        ReportPathError(i18n_noop("Error: cannot examine %s: %s."), path);
        return -1;
    }
    snprintf(path, sizeof path, "%s/vexal", installdir);
    ShellQuote(path, server, sizeof server);
    if (known) {
        snprintf(command, sizeof command, "%s -d -v 3 -exit", server);
    } else {
        snprintf(path, sizeof path, "%s/vexal.conf", installdir);
        ShellQuote(path, config, sizeof config);
        snprintf(command, sizeof command, "%s -c %s -d -v 3 -exit", server, config);
    }
    // Run by exec, so that a signal that ends the server is seen as such
    // and not as the shell's exit code.
    char run[sizeof command + 8];
    snprintf(run, sizeof run, "exec %s", command);
    const int result = RunShell(run);
    if (result != -1 && WIFEXITED(result) && WEXITSTATUS(result) == 0) {
        // A server that ends with 0 but left no database has not initialised.
        snprintf(path, sizeof path, "%s/server.db", installdir);
        if (stat(path, &status) == 0) return 0;
        ReportPathError(i18n_noop("Error: cannot examine %s: %s."), path);
        return -1;
    }

    char shown[3 * sizeof command + 1];
    ToPacked(command, shown, sizeof shown);
    // -1 has to be tested first: it comes from system() itself and is not a wait status that the
    // macros below could take apart. A server file that is missing does not end here but in the
    // last branch, as the shell's exit status 127.
    if (result == -1) {
        ErrorFramef(i18n("Error: the server initialisation command %s could not be run."), shown);
    } else if (WIFSIGNALED(result)) {
        ErrorFramef(i18n("Error: the server initialisation command %s was ended by signal %d."),
                    shown, WTERMSIG(result));
    } else {
        ErrorFramef(i18n("Error: the server initialisation command %s ended with exit status %d."),
                    shown, WEXITSTATUS(result));
    }
    return -1;
}

// ---- Distribution ----

struct ReleaseFile {
    const char* path;
    int code;
};
// Tested in this order; the first file present decides.
static constexpr std::array<ReleaseFile, 4> kReleaseFiles = {{
    {"/etc/mandrake-release", 1},
    {"/etc/fedora-release", 6},
    {"/etc/redhat-release", 2},
    {"/etc/SuSE-release", 4},
}};

// Returns the code of the first release file present below root, -1 when there is none, or -2 when
// one could not be examined; then errno holds the reason and *failed the path without root. The
// order matters where several exist: with both fedora-release and redhat-release the answer is 6,
// not 2.
int ProbeLinuxDistribution(const char* root, const char** failed) {
    for (const ReleaseFile& release : kReleaseFiles) {
        char path[kFormedMax];
        struct stat status;
        if (snprintf(path, sizeof path, "%s%s", root, release.path) >= int(sizeof path)) continue;
        if (stat(path, &status) == 0) return release.code;
        // Going on to the next file here could settle on the wrong distribution, so the search
        // stops.
        if (!Absent(errno)) {
            *failed = release.path;
            return -2;
        }
    }
    return -1;
}

// For callers that need no reason: a failed probe (-2) looks the same as no known distribution
// (-1).
int GetLinuxDistributionIn(const char* root) {
    const char* failed = nullptr;
    const int code = ProbeLinuxDistribution(root, &failed);
    return code == -2 ? -1 : code;
}

int GetLinuxDistribution() {
    return GetLinuxDistributionIn("");
}

const ScriptLayout kRedHatLayout = {
    "scripts/linux/redhat", "/etc/rc.d/init.d", false,
    i18n_noop("Startup scripts (vexal, dbgw, vxagent) have been created in /etc/rc.d/init.d")};
const ScriptLayout kSuseLayout = {
    "scripts/linux/suse", "/etc/rc.d", true,
    i18n_noop("Startup scripts (vexal, dbgw, vxagent) have been created in /etc/rc.d")};

// Code 1 is detected but has no layout, so it gets null just like -1.
const ScriptLayout* LayoutOf(int distribution) {
    switch (distribution) {
    case 2:
    case 6:
        return &kRedHatLayout;
    case 4:
        return &kSuseLayout;
    default:
        return nullptr;
    }
}

// ---- The decision ----

int ChooseServiceWay(const char* root, const char* manager, ServiceChoice* out,
                     const char** failed) {
    *out = {};
    // The release files are read even when the manager is given as systemd, because the unit
    // branch below needs the code to pick the scripts' layout.
    const int code = ProbeLinuxDistribution(root, failed);
    if (code == -2) return -1;
    out->distribution = code;
    // "systemd" is taken at its word, without looking whether it runs; "sysv" leaves units false
    // and skips the probe below. Only "auto" looks at the system.
    bool units = strcmp(manager, "systemd") == 0;
    if (strcmp(manager, "auto") == 0) {
        char path[kFormedMax];
        struct stat status;
        snprintf(path, sizeof path, "%s%s", root, kSystemdRunning);
        if (stat(path, &status) == 0) {
            units = S_ISDIR(status.st_mode);
        } else if (!Absent(errno)) {
            *failed = kSystemdRunning;
            return -1;
        }
    }
    if (units) {
        // Units run the scripts of the server tree: SuSE's on SuSE, else Red Hat's.
        out->way = ServiceWay::Units;
        // The layout is never null here: an unknown distribution (-1) gets the Red Hat one.
        out->layout = code == 4 ? &kSuseLayout : &kRedHatLayout;
    } else if ((out->layout = LayoutOf(code))) {
        // Reached only with a known layout. Otherwise way keeps what the reset at the top gave it
        // and the layout is null, yet the result is still 0: finding no way is an answer, not an
        // error.
        out->way = ServiceWay::Scripts;
    }
    return 0;
}

// ---- Shared helpers ----

int CheckWritableDirectory(const char* dir) {
    // Unlike CanTakeFile, this accepts no missing directory with a writable parent: dir itself
    // must exist. On -1 errno tells why.
    struct stat status;
    if (stat(dir, &status) != 0) return -1;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return access(dir, W_OK | X_OK);
}

// Checks that source is a regular file, or a link to one, and allows the access named by how, a
// mode as access() takes it. errno is set by hand for other kinds of entry, since stat succeeded
// and left no reason: EISDIR for a directory, EINVAL for the rest.
int CheckSourceScript(const char* source, int how) {
    struct stat status;
    if (stat(source, &status) != 0) return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return access(source, how);
}

// "/etc/rc.d/vexal" gives "/etc/rc.d/.vexal.new", and a bare "vexal" gives ".vexal.new". The
// temporary stays in the target's directory because rename() cannot cross file systems.
void TemporaryOf(const char* path, char* out, size_t size) {
    const char* slash = strrchr(path, '/');
    const int dir = slash ? int(slash - path + 1) : 0;
    snprintf(out, size, "%.*s.%s.new", dir, path, path + dir);
}

static int WriteAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // write() may take only part of the text; the loop goes on with the remainder.
        text += n;
        size -= size_t(n);
    }
    return 0;
}

int OpenRetry(const char* path, int flags, unsigned mode) {
    int fd;
    while ((fd = open(path, flags, mode)) < 0 && errno == EINTR) {
    }
    return fd;
}

// Makes a rename in the directory of path last through a power loss; syncing the file alone does
// not cover its directory entry. "/etc/x" syncs "/etc", while "/x" keeps the slash and syncs "/".
int SyncDirectoryOf(const char* path) {
    char dir[kFormedMax];
    snprintf(dir, sizeof dir, "%s", path);
    if (char* slash = strrchr(dir, '/')) *(slash == dir ? slash + 1 : slash) = '\0';
    char packed[3 * sizeof dir + 1];
    if (ToPacked(dir, packed, sizeof packed) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return ossyncdir(packed);
}

// First half of replacing a file: the complete text goes to the temporary, and path itself stays
// untouched until CommitTemporary renames it. A caller that gives up in between calls
// DropTemporary. On failure the temporary is removed here and errno still names the cause.
int WriteTemporary(const char* path, const char* text, size_t size, unsigned mode) {
    char temporary[kFormedMax];
    TemporaryOf(path, temporary, sizeof temporary);
    // A fixed name: what a killed run left behind is replaced, never piled up.
    if (unlink(temporary) != 0 && errno != ENOENT) return -1;
    // O_EXCL makes the open fail if the name has reappeared since the unlink, instead of writing
    // into someone else's file. The file starts as 0600 and gets its real mode through fchmod,
    // which the umask does not reduce.
    const int fd = OpenRetry(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int result = WriteAll(fd, text, size);
    if (result == 0) result = fchmod(fd, mode);
    // The contents must be on disk before the rename, or a crash could leave the final name on an
    // empty or partial file.
    if (result == 0) result = fsync(fd);
    // close() can be the first to report a failed write, so its result counts as well.
    if (close(fd) != 0) result = -1;
    if (result != 0) DropTemporary(path);
    return result;
}

// Keeps errno across the clean-up, so that an error path can call this and still report the
// original cause.
void DropTemporary(const char* path) {
    const int error = errno;
    char temporary[kFormedMax];
    TemporaryOf(path, temporary, sizeof temporary);
    unlink(temporary);
    errno = error;
}

// rename() swaps the file in one step: a reader sees the old contents or the new, never a mixture.
// If the directory sync fails afterwards, -1 is returned with the new file already in place.
int CommitTemporary(const char* path) {
    char temporary[kFormedMax];
    TemporaryOf(path, temporary, sizeof temporary);
    if (rename(temporary, path) != 0) {
        DropTemporary(path);
        return -1;
    }
    return SyncDirectoryOf(path);
}

// Folds the wait status into one number: -1 when the command could not be started, 128 plus the
// signal when one ended it (SIGKILL, 9, gives 137), else its exit status.
int RunChecked(const char* command) {
    const int status = RunShell(command);
    if (status == -1) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// ---- Entries of the driver ----

static char manager[16] = "auto"; // SERVICEMANAGER
// CheckServiceArguments has to run before the other entries below, since they all read this.
static ServiceChoice choice;      // decided by CheckServiceArguments

// Reports a release file that could not be examined and ends the run.
[[noreturn]] static void ExitProbeFailed(const char* failed) {
    // errno must still be that of the failed probe when this is reached.
    exit(ReportPathError(i18n_noop("Error: cannot examine %s: %s."), failed));
}

// 1 when key is given as an argument meaning yes.
static bool GivenYes(const char* key) {
    // A missing key and a value that does not mean yes both give false.
    char value[kAnswerMax];
    return getargs(key, value, sizeof value) && ArgumentYesNo(value, yes, noLetter) == 1;
}

// Settles the service way before anything is installed. Bad values and requests that cannot be met
// end the run here, not halfway through the installation.
void CheckServiceArguments() {
    char value[kAnswerMax];
    if (getargs("SERVICEMANAGER", value, sizeof value)) {
        if (strcmp(value, "auto") != 0 && strcmp(value, "systemd") != 0 &&
            strcmp(value, "sysv") != 0) {
            ErrorFrame(i18n("Error: SERVICEMANAGER accepts auto, systemd or sysv."));
            exit(kExitRefused);
        }
        // The test above lets through at most seven characters, so nothing is cut here.
        snprintf(manager, sizeof manager, "%.15s", value);
        RecordAnswer("SERVICEMANAGER", value); // for --save-answers
    }
    const char* failed = nullptr;
    if (ChooseServiceWay("", manager, &choice, &failed) != 0) ExitProbeFailed(failed);
    // Without a way, only an explicit yes is refused. A default yes passes, and InstallServices
    // then does nothing.
    if (choice.way != ServiceWay::None) return;
    for (const char* key : {"CREATESCRIPTS", "STARTSERVICES"}) {
        if (GivenYes(key)) {
            ErrorFramef(i18n("Error: %s cannot be done: this system has neither systemd nor a "
                             "start-up script layout the setup knows (Red Hat, SuSE); "
                             "SERVICEMANAGER=systemd installs units anyway."),
                        key);
            exit(kExitRefused);
        }
    }
}

void CheckServiceDirectories() {
    if (choice.way == ServiceWay::None) return;
    char value[kAnswerMax];
    const bool given = getargs("CREATESCRIPTS", value, sizeof value);
    // A given answer is checked only if it means yes. Without one, an unattended run takes the
    // default yes and is checked, while a user at the terminal may still say no to the question
    // and so is not stopped here.
    if (given ? ArgumentYesNo(value, yes, noLetter) != 1 : !unattended) return;
    char failed[kFormedMax] = {};
    int result;
    if (choice.way == ServiceWay::Units) {
        snprintf(failed, sizeof failed, "%s", kUnitDirectory);
        result = CheckWritableDirectory(kUnitDirectory);
    } else {
        result = CheckScriptDirectories("", choice.layout, failed, sizeof failed);
    }
    if (result != 0) {
        ReportPathError(i18n_noop("Error: cannot install the start-up services in %s: %s."),
                        failed);
        exit(kExitRefused);
    }
}

// Asks, installs, then asks again and starts. A no to either question returns 0 like success;
// anything else comes from the step that failed.
int InstallServices() {
    if (choice.way == ServiceWay::None) return 0;
    if (!getparameter("CREATESCRIPTS", answers.yesno, kAnswerMax, 0,
                      i18n("Do you want to create startup scripts (y/n) ?"), yes, 1)) {
        return 0;
    }
    if (answers.derbyArg) {
        ErrorFrame(
            i18n("Be aware that we do not provide scripts for starting an Apache derby server as "
                 "a service (cf documentation)\n"));
    }
    // InstallUnits gets this array first and StartUnits gets it afterwards, one entry for each
    // service of kStartOrder; the script way has no use for it.
    bool restart[kStartOrder.size()] = {};
    const int installed = choice.way == ServiceWay::Units
                              ? InstallUnits("", choice.layout, answers.installdir, restart)
                              : InstallScripts("", choice.layout, answers.installdir);
    if (installed != 0) return installed;
    // Set as soon as the installation succeeded, so it holds even if the start is declined or
    // fails.
    answers.scriptsCreated = 1;

    if (!getparameter("STARTSERVICES", answers.yesno, kAnswerMax, 0,
                      i18n("Do you want to start OS deployment services now (y/n) ?"), yes, 1)) {
        return 0;
    }
    return choice.way == ServiceWay::Units ? StartUnits(restart) : StartScripts(choice.layout);
}

// Characters that the shell takes as they are in a word.
static bool ShellSafe(const char* text) {
    // Spaces, quotes, "$", "~" and bytes outside ASCII all fail the test, which makes the caller
    // quote the word.
    for (const char* c = text; *c; c++) {
        if (!strchr("/._-+,:@%=", *c) &&
            !((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) {
            return false;
        }
    }
    return true;
}

// With a service way the general advice is enough. Without one the exact command is printed for
// copying into a shell: /opt/srv gives "/opt/srv/vexal -d -v 4", while a path such as "/opt/my
// srv" is quoted first.
void PrintManualStartHints() {
    if (choice.way != ServiceWay::None) {
        Logf("\n%s\n%s\n",
             i18n("You can create a startup script to launch the OS deployment server as a "
                  "service at boot time."),
             i18n("You can also launch the server manually in debug mode with the\ncommand "
                  "\"vexal -d -v 4\""));
        return;
    }
    char path[kAnswerMax + 8], quoted[4 * sizeof path + 8], command[sizeof quoted + 16];
    char shown[3 * sizeof command + 1];
    snprintf(path, sizeof path, "%s/vexal", answers.installdir);
    if (ShellSafe(path)) {
        snprintf(quoted, sizeof quoted, "%s", path);
    } else {
        ShellQuote(path, quoted, sizeof quoted);
    }
    snprintf(command, sizeof command, "%s -d -v 4", quoted);
    // Packed only for display, after the quoting, so the quotes are part of what the user sees.
    ToPacked(command, shown, sizeof shown);
    Logf(i18n("\nThis system has no start-up layout known to the setup; start the server by hand "
              "with: %s\n"),
         shown);
}
