// keys.h -- the setup's answer keys: the one list that the command line, the
// answer files and --help are checked against.
//
// Contract:
// - A key is matched exactly and case-sensitively ("httpport" is not a key).
// - kSetupKeys lists every key a question reads, in the order of the dialogue,
//   with the default and the short text that --help shows for it, and the
//   longest value it takes: a longer one is refused wherever it is given.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// What a key's value is, so that readers can check it where it is given.
enum class KeyKind {
    Text,   // any text
    Path,   // a file or directory name
    Port,   // a TCP port
    YesNo,  // a yes/no answer
    Secret, // a password: never shown, never recorded
};

struct SetupKey {
    std::string_view name; // the key as written before "="
    KeyKind kind;
    std::string_view shown = {}; // --help: the default shown after "="
    std::string_view help = {};  // --help: what the value is
    uint16_t limit = 0;          // the longest value in bytes; 0: kKeyLimit
};

// The longest value of a key whose entry names no limit of its own.
inline constexpr uint16_t kKeyLimit = 1023;

// The longest value of key in bytes.
constexpr uint32_t LimitOf(const SetupKey& key) {
    return key.limit ? key.limit : kKeyLimit;
}

inline constexpr std::array<SetupKey, 24> kSetupKeys = {{
    {"LANG", KeyKind::Text, "1", "1-10, a language code or a locale name", 63},
    {"INSTALLDIR", KeyKind::Path, ".", "must hold vexal; start-up scripts come from its scripts/", 1023},
    {"DATADIR", KeyKind::Path, "INSTALLDIR/files", "an absolute path", 1023},
    {"HTTPPORT", KeyKind::Port, "8080", "web console port, 1-65535", 15},
    {"USESSL", KeyKind::YesNo, "y", "HTTPS for the web console", 31},
    {"HTTPSPORT", KeyKind::Port, "443", "HTTPS console port, other than HTTPPORT", 15},
    {"ADMINNAME", KeyKind::Text, "admin", "web console administrator, not empty", 31},
    {"ADMINPASS", KeyKind::Secret, "", "its password, required", 31},
    {"JAVABIN", KeyKind::Path, "", "the java found on the path", 1023},
    {"USEDERBY", KeyKind::YesNo, "y", "use Derby; unattended, y chooses it", 31},
    {"USEMYSQL", KeyKind::YesNo, "y", "use MySQL; unattended, y chooses it", 31},
    {"DERBYHOME", KeyKind::Path, "", "selects Derby; $DERBY_HOME or /usr/local/derby", 1023},
    {"MYSQLCONNECTORJAR", KeyKind::Path, "", "selects MySQL; default INSTALLDIR/mysql.jar", 1023},
    {"CLASSPATH", KeyKind::Text, "", "another JDBC database: its driver jars", 1023},
    {"JDBCDRIVER", KeyKind::Text, "", "its driver class", 1023},
    {"JDBCURL", KeyKind::Text, "", "its connection URL", 1023},
    {"DBIP", KeyKind::Text, "127.0.0.1", "database host", 255},
    {"DBPORT", KeyKind::Port, "", "1527 (Derby) or 3306 (MySQL)", 255},
    {"DBNAME", KeyKind::Text, "kavriondb", "database name", 255},
    {"DBUSER", KeyKind::Text, "root", "database user", 62},
    {"DBPASS", KeyKind::Secret, "", "database password; default empty", 15},
    {"SERVICEMANAGER", KeyKind::Text, "auto", "systemd units, sysv scripts, or auto: units under systemd", 31},
    {"CREATESCRIPTS", KeyKind::YesNo, "y", "install the services (units or scripts)", 31},
    {"STARTSERVICES", KeyKind::YesNo, "y", "start the services now", 31},
}};

// The unattended switch: a bare argument (or answer-file line), not a key.
inline constexpr std::string_view kAlwaysContinue = "ALWAYSCONTINUE";

// The entry of the key named exactly name, or null.
constexpr const SetupKey* FindSetupKey(std::string_view name) {
    for (const SetupKey& key : kSetupKeys)
        if (key.name == name) return &key;
    return nullptr;
}
