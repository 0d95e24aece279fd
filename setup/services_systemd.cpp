// services_systemd.cpp -- the start-up services as systemd units: one unit
// per service in /etc/systemd/system that runs the service script of the
// server tree the way a run-level script is run under systemd, enabled and
// started with systemctl.
//
// The scripts stay the one place that knows how to start each service; the
// units only order them (gateway, server, agent) and tell systemd how they
// behave. The previous unit files stay until all new ones are complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "i18n/i18n.h"
#include "output/output.h"
#include "services.h"

struct UnitText {
    const char* description;
    const char* depends; // the [Unit] lines that order it
};
// One per service of kStartOrder, in that order.
static constexpr std::array<UnitText, 3> kUnits = {{
    {"Kavrion database gateway", "After=network-online.target\nWants=network-online.target\n"},
    {"Kavrion OS deployment server", "After=dbgw.service\nWants=dbgw.service\n"},
    {"Kavrion agent", "After=vexal.service\n"},
}};

int UnitQuote(const char* text, bool argument, char* out, size_t size) {
    size_t at = 0;
    auto put = [&](char c) {
        if (at + 1 < size) out[at] = c;
        at++;
    };
    put('"');
    for (const char* c = text; *c; c++) {
        if (*c == '\\' || *c == '"') put('\\');
        if (*c == '%' || (*c == '$' && argument)) put(*c);
        put(*c);
    }
    put('"');
    if (at >= size) {
        if (size > 0) out[0] = '\0';
        return -1;
    }
    out[at] = '\0';
    return 0;
}

bool UnitExecutable(const char* path) {
    for (const char* c = path; *c; c++) {
        if (!strchr("/._-+,:@%=$ ", *c) &&
            !((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9'))) {
            return false;
        }
    }
    return true;
}

int FormatUnit(const Service& service, const char* script, char* out, size_t size) {
    const UnitText* unit = nullptr;
    for (size_t i = 0; i < kStartOrder.size(); i++)
        if (strcmp(kStartOrder[i].name, service.name) == 0) unit = &kUnits[i];
    // A path systemd refuses as an executable is handed to env as an argument.
    const bool direct = UnitExecutable(script);
    char quoted[4 * kFormedMax];
    if (!unit || UnitQuote(script, !direct, quoted, sizeof quoted) != 0) return -1;
    const char* runner = direct ? "" : "/usr/bin/env ";
    const int n =
        snprintf(out, size,
                 "# %s.service -- installed by qensetup: runs the service script of the "
                 "server.\n"
                 "[Unit]\n"
                 "Description=%s\n"
                 "%s"
                 "\n"
                 "[Service]\n"
                 "Type=forking\n"
                 "ExecStart=%s%s start\n"
                 "ExecStop=%s%s stop\n"
                 "RemainAfterExit=yes\n"
                 "GuessMainPID=no\n"
                 "TimeoutStartSec=5min\n"
                 "\n"
                 "[Install]\n"
                 "WantedBy=multi-user.target\n",
                 service.name, unit->description, unit->depends, runner, quoted, runner, quoted);
    return n < 0 || size_t(n) >= size ? -1 : n;
}

static void UnitPath(const char* root, const Service& s, char* out, size_t size) {
    snprintf(out, size, "%s%s/%s.service", root, kUnitDirectory, s.name);
}

// Runs "systemctl ARGS"; reports a failure. 0 or kExitServicesFailed.
static int Systemctl(const char* arguments) {
    char command[128];
    snprintf(command, sizeof command, "systemctl %s", arguments);
    const int status = RunChecked(command);
    if (status == 0) return 0;
    ErrorFramef(i18n("Error: the command %s failed with status %d."), command, status);
    return kExitServicesFailed;
}

int InstallUnits(const char* root, const ScriptLayout* layout, const char* installdir,
                 bool restart[3]) {
    char scripts[kStartOrder.size()][kFormedMax];
    for (size_t i = 0; i < kStartOrder.size(); i++) {
        snprintf(scripts[i], sizeof scripts[i], "%s/%s/%s", installdir, layout->source,
                 kStartOrder[i].name);
        if (CheckSourceScript(scripts[i], X_OK) != 0) {
            return ReportPathError(i18n_noop("Error: the start-up script %s cannot be read: %s."),
                                   scripts[i]);
        }
    }
    char dir[kFormedMax];
    snprintf(dir, sizeof dir, "%s%s", root, kUnitDirectory);
    if (CheckWritableDirectory(dir) != 0) {
        return ReportPathError(i18n_noop("Error: cannot install the start-up services in %s: %s."),
                               dir);
    }

    char paths[kStartOrder.size()][kFormedMax];
    for (size_t i = 0; i < kStartOrder.size(); i++) {
        struct stat status;
        char text[4 * kFormedMax + 1024];
        UnitPath(root, kStartOrder[i], paths[i], sizeof paths[i]);
        restart[i] = lstat(paths[i], &status) == 0;
        const int length = FormatUnit(kStartOrder[i], scripts[i], text, sizeof text);
        if (length < 0) errno = ENAMETOOLONG;
        if (length < 0 || WriteTemporary(paths[i], text, size_t(length), 0644) != 0) {
            for (size_t j = 0; j < i; j++)
                DropTemporary(paths[j]);
            return ReportPathError(i18n_noop("Error: cannot write %s: %s."), paths[i]);
        }
    }
    for (size_t i = 0; i < kStartOrder.size(); i++) {
        if (CommitTemporary(paths[i]) != 0) {
            for (size_t j = i + 1; j < kStartOrder.size(); j++)
                DropTemporary(paths[j]);
            return ReportPathError(i18n_noop("Error: cannot write %s: %s."), paths[i]);
        }
    }

    // Without systemd running (an image prepared in a chroot) there is no
    // manager to reload; enabling works on the files alone.
    char running[kFormedMax];
    struct stat status;
    snprintf(running, sizeof running, "%s%s", root, kSystemdRunning);
    if (stat(running, &status) == 0 && Systemctl("daemon-reload") != 0) return kExitServicesFailed;
    for (const Service& s : kStartOrder) {
        char arguments[64];
        snprintf(arguments, sizeof arguments, "enable %s.service", s.name);
        if (Systemctl(arguments) != 0) return kExitServicesFailed;
    }
    Logf("\n%s\n", i18n("Service units (dbgw, vexal, vxagent) have been installed in "
                        "/etc/systemd/system"));
    return 0;
}

int StartUnits(const bool restart[3]) {
    int result = 0;
    for (size_t i = 0; i < kStartOrder.size(); i++) {
        const char* name = kStartOrder[i].name;
        char command[64];
        snprintf(command, sizeof command, "systemctl %s %s.service",
                 restart[i] ? "restart" : "start", name);
        const int status = RunChecked(command);
        if (status != 0) {
            ErrorFramef(i18n("Error: the service %s did not start (status %d); see journalctl "
                             "-u %s."),
                        name, status, name);
            result = kExitServicesFailed;
        }
    }
    return result;
}
