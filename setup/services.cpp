// services.cpp -- server initialisation, distribution detection, start-up
// scripts and services.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "i18n/i18n.h"
#include "os/os.h"
#include "output/output.h"
#include "setup.h"

// ---- Initialisation ----

// Runs command with system() after our own pending output. Returns the wait status.
static int RunShell(const char* command) {
    fflush(stdout);
    return system(command);
}

int InitVexalService(const char* installdir) {
    char path[kAnswerMax + 32];
    char packed[3 * sizeof path + 1];
    char server[4 * sizeof path + 8];
    char config[4 * sizeof path + 8];
    char command[2 * sizeof server + 64];
    if (snprintf(path, sizeof path, "%s/server.db", installdir) >= int(sizeof path)) return -1;
    bool known = ToPacked(path, packed, sizeof packed) == 0 && osstat(packed, nullptr) == 0;
    snprintf(path, sizeof path, "%s/vexal", installdir);
    ShellQuote(path, server, sizeof server);
    if (known) {
        snprintf(command, sizeof command, "%s -d -v 3 -exit", server);
    } else {
        snprintf(path, sizeof path, "%s/vexal.conf", installdir);
        ShellQuote(path, config, sizeof config);
        snprintf(command, sizeof command, "%s -c %s -d -v 3 -exit", server, config);
    }
    int status = RunShell(command);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return 0;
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

int GetLinuxDistributionIn(const char* root) {
    for (const ReleaseFile& release : kReleaseFiles) {
        char path[kPackedMax];
        if (snprintf(path, sizeof path, "%s%s", root, release.path) >= int(sizeof path)) continue;
        if (osstat(path, nullptr) == 0) return release.code;
    }
    return -1;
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

// ---- Scripts ----

struct Service {
    const char* name;
    int order; // start-up order number in the run levels: gateway, server, agent
};
// In the order the scripts are copied, linked and registered.
static constexpr std::array<Service, 3> kServices = {
    {{"vexal", 91}, {"vxagent", 92}, {"dbgw", 90}}};
static constexpr std::array<int, 2> kRunLevels = {3, 5};

static void Add(CommandList* out, const char* service, const char* format, auto... values) {
    snprintf(out->text[out->count], sizeof out->text[0], format, values...);
    out->service[out->count] = service;
    out->count++;
}

// The run-level link of service s, and the script it points at.
static void LinkOf(const ScriptLayout* layout, int level, const Service& s, char* link,
                   char* target, size_t size) {
    snprintf(link, size, "/etc/rc.d/rc%d.d/S%d%s", level, s.order, s.name);
    snprintf(target, size, "%s/%s", layout->initdir, s.name);
}

void ScriptCommands(const ScriptLayout* layout, const char* installdir, CommandList* out) {
    out->count = 0;
    for (const Service& s : kServices) {
        char source[kAnswerMax + 64];
        char quoted[sizeof out->text[0] - 48];
        snprintf(source, sizeof source, "%s/%s/%s", installdir, layout->source, s.name);
        ShellQuote(source, quoted, sizeof quoted);
        Add(out, s.name, "cp -f %s %s/%s", quoted, layout->initdir, s.name);
    }
    for (const Service& s : kServices)
        Add(out, s.name, "chmod a+x %s/%s", layout->initdir, s.name);
    for (int level : kRunLevels) {
        for (const Service& s : kServices) {
            char link[64], target[64];
            LinkOf(layout, level, s, link, target, sizeof link);
            Add(out, s.name, "ln -s %s %s", target, link);
        }
    }
    if (layout->insserv) {
        for (const Service& s : kServices)
            Add(out, s.name, "insserv -d %s", s.name);
    }
}

void StartCommands(const ScriptLayout* layout, CommandList* out) {
    out->count = 0;
    // Start in the order of the start-up numbers.
    std::array<Service, kServices.size()> byOrder = kServices;
    for (size_t i = 1; i < byOrder.size(); i++) {
        for (size_t j = i; j > 0 && byOrder[j].order < byOrder[j - 1].order; j--) {
            std::swap(byOrder[j], byOrder[j - 1]);
        }
    }
    for (const Service& s : byOrder)
        Add(out, s.name, "%s/%s start", layout->initdir, s.name);
}

// Removes the run-level links that already point at the layout's scripts, so
// that a repeated installation replaces them instead of failing on them.
// Anything else standing at a link's place is left for "ln -s" to report.
static void RemoveOwnLinks(const ScriptLayout* layout) {
    for (int level : kRunLevels) {
        for (const Service& s : kServices) {
            char link[64], target[64], seen[64];
            LinkOf(layout, level, s, link, target, sizeof link);
            ssize_t n = readlink(link, seen, sizeof seen - 1);
            if (n < 0) continue;
            seen[n] = '\0';
            if (strcmp(seen, target) == 0) unlink(link);
        }
    }
}

// Runs command with RunShell. Returns 0 when it ended normally with code 0;
// else the status to report: its exit code, 128 + the signal that ended it,
// or -1 when it could not be run.
static int RunChecked(const char* command) {
    int status = RunShell(command);
    if (status == -1) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int InstallServices() {
    const ScriptLayout* layout = LayoutOf(GetLinuxDistribution());
    if (!layout) return 0;
    if (!getparameter("CREATESCRIPTS", answers.yesno, kAnswerMax, 0,
                      i18n("Do you want to create startup scripts (y/n) ?"), yes, 1)) {
        return 0;
    }
    if (answers.derbyArg) {
        ErrorFrame(
            i18n("Be aware that we do not provide scripts for starting an Apache derby server as "
                 "a service (cf documentation)\n"));
    }
    static CommandList commands; // large: kept out of the stack
    RemoveOwnLinks(layout);
    ScriptCommands(layout, answers.installdir, &commands);
    for (int i = 0; i < commands.count; i++) {
        int status = RunChecked(commands.text[i]);
        if (status != 0) {
            char shown[3 * sizeof commands.text[0] + 1];
            ToPacked(commands.text[i], shown, sizeof shown);
            ErrorFramef(i18n("Error: the command %s failed with status %d."), shown, status);
            return kExitServicesFailed;
        }
    }
    Logf("\n%s\n", i18n(layout->message));
    answers.scriptsCreated = 1;

    int result = 0;
    if (getparameter("STARTSERVICES", answers.yesno, kAnswerMax, 0,
                     i18n("Do you want to start OS deployment services now (y/n) ?"), yes, 1)) {
        StartCommands(layout, &commands);
        for (int i = 0; i < commands.count; i++) {
            int status = RunChecked(commands.text[i]);
            if (status != 0) {
                ErrorFramef(i18n("Error: the service %s did not start (status %d)."),
                            commands.service[i], status);
                result = kExitServicesFailed;
            }
        }
    }
    return result;
}
