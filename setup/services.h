// services.h -- start-up services: the entries the driver calls, and what
// the two ways of installing them (run-level scripts, systemd units) share.
//
// Contract:
// - The way is decided once per run from SERVICEMANAGER (auto, systemd,
//   sysv), the directory /run/systemd/system and the release files; every
//   probe that fails other than with "no such file" is a failure of the step.
// - Neither way changes anything before every source file, directory and
//   place it will write has been checked; each file or link it replaces is
//   replaced in one rename, so a run stopped anywhere leaves each one old or new.
// - Paths below take root, a prefix put before every absolute path of the
//   system ("" for the machine itself), so that tests can use a tree of their own.
#pragma once

#include <array>

#include "setup.h"

// ---- Entries of the driver ----

// Refuses (error frame, exit -1) a SERVICEMANAGER value other than auto,
// systemd or sysv, and an explicit CREATESCRIPTS or STARTSERVICES yes on a
// system where nothing can be installed. Decides the way for the run; a
// release file that cannot be examined ends the run with -4.
void CheckServiceArguments();

// When the run already knows it will install the services (CREATESCRIPTS
// yes by argument, or by default in an unattended run), checks the
// directories they go to; one that cannot be written ends the run with -1
// and its reason, before anything is written.
void CheckServiceDirectories();

// Prints the ending's hints for a run that installed no services.
void PrintManualStartHints();

// ---- The decision ----

enum class ServiceWay { None, Scripts, Units };

// The directory systemd creates when it manages the machine.
inline constexpr const char* kSystemdRunning = "/run/systemd/system";

struct ServiceChoice {
    ServiceWay way = ServiceWay::None;
    int distribution = -1;
    const ScriptLayout* layout = nullptr; // the scripts, and where the scripts way installs them
};

// Decides the way for manager ("auto", "systemd" or "sysv") on the system
// below root. Returns 0; or -1 with errno set and *failed naming the
// release file (native, without root) that could not be examined.
int ChooseServiceWay(const char* root, const char* manager, ServiceChoice* out,
                     const char** failed);

// The distribution code as GetLinuxDistributionIn, or -2 with errno set and
// *failed naming the release file that could not be examined.
int ProbeLinuxDistribution(const char* root, const char** failed);

// ---- Shared by both ways ----

struct Service {
    const char* name;
    int order; // start-up order number: gateway, server, agent
};
// In the order they are started.
inline constexpr std::array<Service, 3> kStartOrder = {
    {{"dbgw", 90}, {"vexal", 91}, {"vxagent", 92}}};

// Reports in the error frame that path (native) cannot be used, with the
// reason of errno. Returns kExitServicesFailed.
int ReportPathError(const char* format, const char* path);

// Checks that dir (native) is a directory this process may write in.
// Returns 0, or -1 with errno set.
int CheckWritableDirectory(const char* dir);

// Writes text whole to a fixed temporary name beside path (replacing a stale
// one), with mode, synced. Returns 0, or -1 with errno set.
int WriteTemporary(const char* path, const char* text, size_t size, unsigned mode);
// Renames the temporary of path over path and syncs its directory.
// Returns 0, or -1 with errno set (the temporary is removed when the rename
// failed).
int CommitTemporary(const char* path);
// open() made again when a signal interrupts it.
int OpenRetry(const char* path, int flags, unsigned mode);
// Syncs the directory that holds path (native). Returns 0, or -1 with errno set.
int SyncDirectoryOf(const char* path);
// Removes the temporary of path, if any, keeping errno.
void DropTemporary(const char* path);
// The temporary name of path: ".NAME.new" in the same directory.
void TemporaryOf(const char* path, char* out, size_t size);

// Runs command (native) with /bin/sh after our pending output. Returns 0
// when it ended with code 0; else its exit code, 128 + the signal that
// ended it, or -1 when it could not be run.
int RunChecked(const char* command);

// ---- The scripts way (services_sysv.cpp) ----

// The directories the scripts and their links go to, below root.
int CheckScriptDirectories(const char* root, const ScriptLayout* layout, char* failed, size_t size);

// Checks every source script and link place, then copies the scripts and
// replaces the links; runs insserv where the layout has it. Returns 0, or
// kExitServicesFailed after reporting in the error frame.
int InstallScripts(const char* root, const ScriptLayout* layout, const char* installdir);

// Starts the services with the installed scripts; 0 or kExitServicesFailed.
int StartScripts(const ScriptLayout* layout);

// What stands at a link's place: nothing, a link to target (absolute or
// relative to the link's directory), or something else.
enum class LinkPlace { Empty, Ours, Foreign };
LinkPlace ExamineLinkPlace(const char* root, const char* link, const char* target);

// ---- The units way (services_systemd.cpp) ----

inline constexpr const char* kUnitDirectory = "/etc/systemd/system";

// The text of the unit of service for script (native, absolute) into out.
// Returns its length, or -1 when it does not fit.
int FormatUnit(const Service& service, const char* script, char* out, size_t size);

// Quotes text as one word of a unit file's command line: in double quotes,
// with '\\' and '"' escaped and '%' as "%%"; in an argument (not the
// executable word, which is never expanded) '$' as "$$" too. 0, or -1 when
// it does not fit.
int UnitQuote(const char* text, bool argument, char* out, size_t size);

// Whether systemd takes path (native) as the executable of a command line;
// it refuses quotes and other special characters, and such a script is run
// through /usr/bin/env instead.
bool UnitExecutable(const char* path);

// Writes the three units below root, each whole, then reloads systemd and
// enables them. Sets *restart to 1 for each unit that was there before.
// Returns 0, or kExitServicesFailed after reporting in the error frame.
int InstallUnits(const char* root, const ScriptLayout* layout, const char* installdir,
                 bool restart[3]);

// Starts (or restarts, where restart says so) the units in start order.
int StartUnits(const bool restart[3]);

// Checks that the script source (native) is a regular file this process may
// use as how says (R_OK, X_OK). Returns 0, or -1 with errno set.
int CheckSourceScript(const char* source, int how);
