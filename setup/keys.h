// keys.h -- the setup's answer keys: the one list that the command line, the
// answer files and --help are checked against.
//
// Contract:
// - A key is matched exactly and case-sensitively ("httpport" is not a key).
// - kSetupKeys lists every key a question reads, in the order of the dialogue.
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
};

inline constexpr std::array<SetupKey, 23> kSetupKeys = {{
    {"LANG", KeyKind::Text},
    {"INSTALLDIR", KeyKind::Path},
    {"DATADIR", KeyKind::Path},
    {"HTTPPORT", KeyKind::Port},
    {"USESSL", KeyKind::YesNo},
    {"HTTPSPORT", KeyKind::Port},
    {"ADMINNAME", KeyKind::Text},
    {"ADMINPASS", KeyKind::Secret},
    {"JAVABIN", KeyKind::Path},
    {"USEDERBY", KeyKind::YesNo},
    {"USEMYSQL", KeyKind::YesNo},
    {"DERBYHOME", KeyKind::Path},
    {"MYSQLCONNECTORJAR", KeyKind::Path},
    {"CLASSPATH", KeyKind::Text},
    {"JDBCDRIVER", KeyKind::Text},
    {"JDBCURL", KeyKind::Text},
    {"DBIP", KeyKind::Text},
    {"DBPORT", KeyKind::Port},
    {"DBNAME", KeyKind::Text},
    {"DBUSER", KeyKind::Text},
    {"DBPASS", KeyKind::Secret},
    {"CREATESCRIPTS", KeyKind::YesNo},
    {"STARTSERVICES", KeyKind::YesNo},
}};

// The unattended switch: a bare argument (or answer-file line), not a key.
inline constexpr std::string_view kAlwaysContinue = "ALWAYSCONTINUE";

// The entry of the key named exactly name, or null.
constexpr const SetupKey* FindSetupKey(std::string_view name) {
    for (const SetupKey& key : kSetupKeys)
        if (key.name == name) return &key;
    return nullptr;
}
