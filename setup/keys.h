// keys.h -- the setup's answer keys: the one list that the command line, the
// answer files and --help are checked against.
//
// Contract:
// - A key is matched exactly and case-sensitively ("httpport" is not a key).
// - kSetupKeys lists every key a question reads, in the order of the dialogue,
//   with the default and the short text that --help shows for it.
#pragma once

#include <array>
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
};

inline constexpr std::array<SetupKey, 24> kSetupKeys = {{
    {"LANG", KeyKind::Text, "1", "1-10, or a code: en es fr de it ptBR ko ja zhCN zhTW"},
    {"INSTALLDIR", KeyKind::Path, ".", "must hold vexal; start-up scripts come from its scripts/"},
    {"DATADIR", KeyKind::Path, "INSTALLDIR/files", "an absolute path"},
    {"HTTPPORT", KeyKind::Port, "8080", "web console port, 1-65535"},
    {"USESSL", KeyKind::YesNo, "y", "HTTPS for the web console"},
    {"HTTPSPORT", KeyKind::Port, "443", "HTTPS console port, other than HTTPPORT"},
    {"ADMINNAME", KeyKind::Text, "admin", "web console administrator, not empty"},
    {"ADMINPASS", KeyKind::Secret, "", "its password, required, at most 31 characters"},
    {"JAVABIN", KeyKind::Path, "", "the java found on the path"},
    {"USEDERBY", KeyKind::YesNo, "y", "asked only interactively: use Derby"},
    {"USEMYSQL", KeyKind::YesNo, "y", "asked only interactively: use MySQL"},
    {"DERBYHOME", KeyKind::Path, "", "selects Derby; default $DERBY_HOME or /usr/local/derby"},
    {"MYSQLCONNECTORJAR", KeyKind::Path, "", "selects MySQL; default INSTALLDIR/mysql.jar"},
    {"CLASSPATH", KeyKind::Text, "", "another JDBC database: its driver jars"},
    {"JDBCDRIVER", KeyKind::Text, "", "its driver class"},
    {"JDBCURL", KeyKind::Text, "", "its connection URL"},
    {"DBIP", KeyKind::Text, "127.0.0.1", "database host"},
    {"DBPORT", KeyKind::Port, "", "1527 (Derby) or 3306 (MySQL)"},
    {"DBNAME", KeyKind::Text, "kavriondb", ""},
    {"DBUSER", KeyKind::Text, "root", ""},
    {"DBPASS", KeyKind::Secret, "", "database password, at most 15 characters; default empty"},
    {"SERVICEMANAGER", KeyKind::Text, "auto", "systemd units, sysv scripts, or auto: units under systemd"},
    {"CREATESCRIPTS", KeyKind::YesNo, "y", "install the start-up scripts"},
    {"STARTSERVICES", KeyKind::YesNo, "y", "start the services now"},
}};

// The unattended switch: a bare argument (or answer-file line), not a key.
inline constexpr std::string_view kAlwaysContinue = "ALWAYSCONTINUE";

// The entry of the key named exactly name, or null.
constexpr const SetupKey* FindSetupKey(std::string_view name) {
    for (const SetupKey& key : kSetupKeys)
        if (key.name == name) return &key;
    return nullptr;
}
