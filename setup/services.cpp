// services.cpp -- server initialisation, distribution detection, start-up
// scripts and services.
#include <sys/wait.h>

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
    "./scripts/linux/redhat", "/etc/rc.d/init.d", false,
    i18n_noop("Startup scripts (vexal, dbgw, vxagent) have been created in /etc/rc.d/init.d")};
const ScriptLayout kSuseLayout = {
    "./scripts/linux/suse", "/etc/rc.d", true,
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

static void Add(CommandList* out, const char* format, auto... values) {
    snprintf(out->text[out->count], sizeof out->text[0], format, values...);
    out->count++;
}

void ScriptCommands(const ScriptLayout* layout, CommandList* out) {
    out->count = 0;
    for (const Service& s : kServices) {
        Add(out, "cp -f %s/%s %s/%s", layout->source, s.name, layout->initdir, s.name);
    }
    for (const Service& s : kServices)
        Add(out, "chmod a+x %s/%s", layout->initdir, s.name);
    for (int level : kRunLevels) {
        for (const Service& s : kServices) {
            Add(out, "ln -s %s/%s /etc/rc.d/rc%d.d/S%d%s", layout->initdir, s.name, level, s.order,
                s.name);
        }
    }
    if (layout->insserv) {
        for (const Service& s : kServices)
            Add(out, "insserv -d %s", s.name);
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
        Add(out, "%s/%s start", layout->initdir, s.name);
}

void InstallServices() {
    const ScriptLayout* layout = LayoutOf(GetLinuxDistribution());
    if (!layout) return;
    if (!getparameter("CREATESCRIPTS", answers.yesno, kAnswerMax, 0,
                      i18n("Do you want to create startup scripts (y/n) ?"), yes, 1)) {
        return;
    }
    if (answers.derbyArg) {
        ErrorFrame(
            i18n("Be aware that we do not provide scripts for starting an Apache derby server as "
                 "a service (cf documentation)\n"));
    }
    CommandList commands;
    ScriptCommands(layout, &commands);
    for (int i = 0; i < commands.count; i++)
        RunShell(commands.text[i]);
    Logf("\n%s\n", i18n(layout->message));
    if (getparameter("STARTSERVICES", answers.yesno, kAnswerMax, 0,
                     i18n("Do you want to start OS deployment services now (y/n) ?"), yes, 1)) {
        StartCommands(layout, &commands);
        for (int i = 0; i < commands.count; i++)
            RunShell(commands.text[i]);
    }
    answers.scriptsCreated = 1;
}
