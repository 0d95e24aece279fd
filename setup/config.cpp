// config.cpp -- writers of vexal.conf, qenb.ini and kavrionvars, and their
// helpers: the UTF-8 line writer, directory trees, the scrambled password.
//
// Sections: Helpers; Whole-file writes; The three files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "heap/heap.h"
#include "i18n/i18n.h"
#include "os/os.h"
#include "setup.h"
#include "text/text.h"

// ============================== Helpers ==============================

void CryptStr(char* out, const char* password) {
    size_t length = strlen(password);
    snprintf(out, 3, "%02X", unsigned((cryptkey[0] ^ length) & 0xFF));
    for (size_t i = 1; i < cryptkey.size(); i++) {
        uint8_t c = i - 1 < length ? uint8_t(password[i - 1]) : 0;
        snprintf(out + 2 * i, 3, "%02X", unsigned((c ^ cryptkey[i]) & 0xFF));
    }
}

int voslogf(uint32_t handle, const char* format, FmtArgs args) {
    char* text = static_cast<char*>(VxMalloc(kLogMax + 1, Here(tag::SetupCnf)));
    vslogf(text, format, args);
    uint32_t packedLength = uint32_t(strlen(text));
    char* utf8 = static_cast<char*>(VxMalloc(3 * packedLength + 1, Here(tag::SetupCnf)));
    size_t length = UniToUtf8(text, utf8);
    size_t written = 0;
    while (written < length) {
        int64_t n = oswrite(handle, utf8 + written, uint32_t(length - written));
        if (n <= 0) break;
        written += size_t(n);
    }
    VxFree(utf8, Here(tag::SetupCnf));
    VxFree(text, Here(tag::SetupCnf));
    return written == length ? 0 : -1;
}

// Offset just past the last character of path (packed) that is not "/", and
// in *slash the offset of the last "/" before it (-1 when there is none).
// Walks by character, since a "/" byte can also be the trail of a longer one.
static size_t TrimSlashes(const char* path, long* slash) {
    size_t end = 0;
    long lastSlash = -1;
    long pendingSlash = -1;
    for (const char* p = path; *p;) {
        uint16_t ch = 0;
        const char* next = UniUnpack(p, &ch);
        if (ch == '/') {
            pendingSlash = p - path;
        } else {
            if (pendingSlash >= 0) lastSlash = pendingSlash;
            pendingSlash = -1;
            end = size_t(next - path);
        }
        p = next;
    }
    *slash = lastSlash;
    return end;
}

// Syncs the directory that holds path (packed), so that a name just created
// in it survives a power loss. 0 or -1.
static int SyncParent(const char* path) {
    long slash = -1;
    TrimSlashes(path, &slash);
    if (slash < 0) return ossyncdir(".");
    if (slash == 0) return ossyncdir("/");
    char* parent = VxStrDup(path, Here(tag::SetupCnf));
    parent[slash] = '\0';
    const int result = ossyncdir(parent);
    VxFree(parent, Here(tag::SetupCnf));
    return result;
}

int oscreatetree(const char* path) {
    if (!path) return -1;
    if (path[0] == '\0') return 0;
    // Only a missing path is created; any other error of the probe is a failure.
    if (osstat(path, nullptr) == 0) return 0;
    if (errno != ENOENT) return -1;
    char* copy = VxStrDup(path, Here(tag::SetupCnf));
    long slash = -1;
    size_t end = TrimSlashes(copy, &slash);
    copy[end] = '\0';
    int result = 0;
    if (end > 0 && osmkdir(copy) != 0 && errno != EEXIST) {
        if (errno != ENOENT || slash < 0) {
            result = -1;
        } else {
            copy[slash] = '\0';
            result = oscreatetree(copy);
            copy[slash] = '/';
            if (result == 0 && osmkdir(copy) != 0 && errno != EEXIST) result = -1;
        }
    }
    if (end > 0 && result == 0 && SyncParent(copy) != 0) result = -1;
    VxFree(copy, Here(tag::SetupCnf));
    return result;
}

// ============================== Whole-file writes ==============================

// A new file being written beside its target, under the target's name
// followed by ".tmp"; unless published, it is closed and removed when the
// record goes out of scope. The name is fixed, so that what a killed run left
// is replaced by the next one rather than left beside the file for good.
struct NewFile {
    uint32_t handle = 0;
    char target[kPackedMax] = {};
    char temp[kPackedMax + 8] = {};

    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (handle) {
            const int number = errno;
            osclose(handle);
            osunlink(temp);
            errno = number;
        }
    }
};

// Creates the temporary file for target (packed), mode 0600, in place of one
// an interrupted run left. 0, or -1 with errno set when it cannot be created
// (ENOENT: the directory is missing).
static int OpenNew(NewFile* file, const char* target) {
    if (strlen(target) >= sizeof file->target) {
        errno = ENAMETOOLONG;
        return -1;
    }
    snprintf(file->target, sizeof file->target, "%s", target);
    snprintf(file->temp, sizeof file->temp, "%s.tmp", target);
    if (osunlink(file->temp) != 0 && errno != ENOENT) return -1;
    mode_t old = umask(077);
    // O_EXCL: never write through a link or a file someone put there meanwhile.
    uint32_t handle = osopen(file->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    const int number = errno;
    umask(old);
    errno = number;
    if (!handle) return -1;
    file->handle = handle;
    return 0;
}

// Syncs and closes the temporary file, renames it over the target and syncs
// the directory, so that after a power loss the target is the old file or the
// new one. 0, or -1: the temporary file is removed; the target is untouched
// unless only the directory's sync failed.
static int Publish(NewFile* file) {
    bool ok = osfsync(file->handle) == 0;
    ok = osclose(file->handle) == 0 && ok;
    file->handle = 0;
    if (ok && osrename(file->temp, file->target) == 0) return SyncParent(file->target);
    const int number = errno;
    osunlink(file->temp);
    errno = number;
    return -1;
}

// Copies the file at target (packed) to bak, target followed by ".bak" (mode
// 0600, replacing an older copy). 1 when copied, 0 when there is no file at
// target, -1 when it could not be kept or the probe failed for another reason.
static int KeepPrevious(const char* target, char* bak, size_t size) {
    if (osstat(target, nullptr) != 0) return errno == ENOENT ? 0 : -1;
    if (snprintf(bak, size, "%s.bak", target) >= int(size)) return -1;
    uint32_t old = osopen(target, O_RDONLY | O_CLOEXEC, 0);
    if (!old) return -1;
    NewFile copy;
    int result = OpenNew(&copy, bak);
    char block[4096];
    for (int64_t n; result == 0 && (n = osread(old, block, sizeof block)) != 0;) {
        if (n < 0 || oswrite(copy.handle, block, uint32_t(n)) != n) result = -1;
    }
    osclose(old);
    if (result == 0) result = Publish(&copy);
    return result == 0 ? 1 : -1;
}

// Keeps the target's previous version (see KeepPrevious), then publishes the
// new file and says where the previous one was kept. 0, or -1 with the
// temporary file removed and the target untouched.
static int CommitNew(NewFile* file) {
    char bak[sizeof file->target + 8];
    int kept = KeepPrevious(file->target, bak, sizeof bak);
    if (kept < 0 || Publish(file) != 0) return -1;
    if (kept) Logf(i18n("The previous file has been kept as %s.\n"), bak);
    return 0;
}

int WriteWholeFile(const char* path, const char* bytes, uint32_t length) {
    NewFile file;
    if (OpenNew(&file, path) != 0) return -1;
    for (uint32_t written = 0; written < length;) {
        const int64_t n = oswrite(file.handle, bytes + written, length - written);
        if (n <= 0) return -1;
        written += uint32_t(n);
    }
    return Publish(&file);
}

// ============================== The three files ==============================

int CreateVexalConf(const char* installdir, const char* datadir, int32_t ssl, const char* httpport,
                    const char* httpsport, const char* adminname, const char* passworddigest,
                    const char* langid) {
    char base[kPackedMax], data[kPackedMax], port[kPackedMax], sport[kPackedMax], admin[kPackedMax],
        digest[kPackedMax], lang[kPackedMax], path[kPackedMax];
    if (ToPacked(installdir, base, sizeof base) || ToPacked(datadir, data, sizeof data) ||
        ToPacked(httpport, port, sizeof port) || ToPacked(httpsport, sport, sizeof sport) ||
        ToPacked(adminname, admin, sizeof admin) ||
        ToPacked(passworddigest, digest, sizeof digest) || ToPacked(langid, lang, sizeof lang)) {
        return -1;
    }
    if (snprintf(path, sizeof path, "%s/vexal.conf", base) >= int(sizeof path)) return -1;

    NewFile file;
    if (OpenNew(&file, path) != 0) return -1;
    uint32_t h = file.handle;
    const char* administrators = i18n("Administrators");
    const char* operators = i18n("Operators");
    int bad = 0;
    bad |= oslogf(h, "BaseDir \"%s\"\n", base);
    // Paths are case-sensitive: only the same bytes name the same directory.
    if (data[0] != '\0' && strcmp(data, base) != 0) {
        bad |= oslogf(h, "DataDir \"%s\"\n", data);
    } else {
        bad |= oslogf(h, "#DataDir \"%s\"\n", data);
    }
    bad |= oslogf(h, "NetPassword \"%s\"\n", digest);
    bad |= oslogf(h, "#Interfaces ipaddr1 ipaddr2\n");
    bad |= oslogf(h, ssl == 1 ? "#DisableSSL\n" : "DisableSSL\n");
    bad |= oslogf(h, "HTTPAdminName \"%s\"\n", admin);
    bad |= oslogf(h, "HTTPServerPort %s\n", port);
    if (ssl == 1) bad |= oslogf(h, "HTTPSServerPort %s\n", sport);
    bad |= oslogf(h, "LangID \"%s\"\n", lang);
    bad |= oslogf(h, "DefaultGroup \"%s\"\n", i18n("Default"));
    bad |= oslogf(h, "DefaultStartPage \"net://global/qen/bootcode.pak\"\n");
    for (const char* role : {administrators, operators}) {
        bad |= oslogf(h, "HTTPRoles %s {\n", role);
        bad |= oslogf(h, "    Members \"%s\"\n", role);
        bad |= oslogf(h, "    AllowPages \"*\"\n");
        bad |= oslogf(h, "    AllowGroups \"*\"\n");
        bad |= oslogf(h, "}\n");
    }
    bad |= oslogf(h, "Tunnels ODBC {\n");
    bad |= oslogf(h, "    RemoteHost \"localhost\"\n");
    bad |= oslogf(h, "    RemotePort 2020\n");
    bad |= oslogf(h, "}\n");
    if (bad) return -1;
    return CommitNew(&file);
}

int CreateQenIni(const char*, const char* datadir, const char* url, const char* user,
                 const char* scrambledpassword) {
    char path[kPackedMax], source[kPackedMax], name[kPackedMax], secret[kPackedMax];
    char data[kPackedMax];
    ToPacked(url, source, sizeof source);
    ToPacked(user, name, sizeof name);
    ToPacked(scrambledpassword, secret, sizeof secret);
    if (ToPacked(datadir, data, sizeof data) != 0 ||
        snprintf(path, sizeof path, "%s/global/qen", data) >= int(sizeof path) - 16) {
        errno = ENAMETOOLONG;
        ErrorFramef("%s %s: %s", i18n("Cannot create directory"), data, osstrerror(nullptr));
        return -1;
    }
    if (oscreatetree(path) != 0) {
        ErrorFramef("%s %s: %s", i18n("Cannot create directory"), path, osstrerror(nullptr));
        return -1;
    }
    strcat(path, "/qenb.ini");

    NewFile file;
    int bad = OpenNew(&file, path);
    if (bad == 0) {
        bad |= oslogf(file.handle, "[Settings]\n");
        bad |= oslogf(file.handle, "ODBC_Source=%s\n", source);
        bad |= oslogf(file.handle, "ODBC_Username=%s\n", name);
        bad |= oslogf(file.handle, "ODBC_Password=%s\n", secret);
    }
    if (bad != 0 || CommitNew(&file) != 0) {
        ErrorFramef("%s %s: %s", i18n("Cannot create file"), path, osstrerror(nullptr));
        return -1;
    }

    Logf(i18n("\nFile %s created successfully.\n"), path);
    Logf("%s %s\n", i18n("URL to access database:"), source);
    Logf("%s %s\n", i18n("Username to access the database:"), name);
    Logf("%s", i18n("Password to access the database: hidden\n"));
    return 0;
}

// The value of a kavrionvars line, packed into out: between the marks quote
// when the shell takes every character of it literally, else single-quoted
// (' as '\''). 0, or -1 when it does not fit.
static int ShellValue(const char* native, const char* quote, char* out, uint32_t size) {
    static constexpr const char* kLiteral =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-:+,=@%";
    bool literal = true;
    for (const char* p = native; *p && literal; p++)
        literal = uint8_t(*p) >= 0x80 || strchr(kLiteral, *p);
    char text[4 * kFormedMax + 3];
    if (literal) {
        if (snprintf(text, sizeof text, "%s%s%s", quote, native, quote) >= int(sizeof text))
            return -1;
    } else if (ShellQuote(native, text, sizeof text) != 0) {
        return -1;
    }
    return ToPacked(text, out, size);
}

int CreateStartupVars(std::span<const char* const> places, const char* installdir,
                      const char* passworddigest, const char* javabin, const char* classpath,
                      const char* jdbcdriver) {
    struct Variable {
        const char* name;
        const char* value;
        const char* quote; // around a value the shell takes literally
    };
    const Variable variables[] = {{"VEXAL_DIR", installdir, "\""},
                                  {"VEXAL_PWD", passworddigest, "\""},
                                  {"JAVA_BIN", javabin, ""},
                                  {"DBGW_CLASSPATH", classpath, ""},
                                  {"JDBC_DRIVER", jdbcdriver, ""}};
    char value[3 * (4 * kFormedMax + 3) + 1];
    for (const char* place : places) {
        NewFile file;
        if (OpenNew(&file, place) != 0) {
            // Only a missing directory sends the file to the next place: after
            // any other error the scripts would go on reading a stale file here.
            if (errno == ENOENT) continue;
            return -1;
        }
        uint32_t h = file.handle;
        int bad = oslogf(h, "# OS Deployment Server startup script common variables\n");
        for (const Variable& v : variables) {
            bad |= ShellValue(v.value, v.quote, value, sizeof value);
            if (!bad) bad |= oslogf(h, "%s=%s\n", v.name, value);
        }
        if (bad) return -1;
        return CommitNew(&file);
    }
    return -1;
}
