// config.h -- the server configuration files: vexal.conf, qenb.ini and the
// start-up variables file kavrionvars.
//
// Contract:
// - Every file is written whole or not at all: it is written to a new
//   temporary file beside it (mode 0600, since each holds a password digest
//   or the scrambled database password), every write is checked, the file is
//   synced and renamed over the old one. On any failure the temporary file
//   is removed and the old file stays as it was.
// - vexal.conf, qenb.ini or kavrionvars, when replaced, is first copied to
//   NAME.bak beside it (mode 0600, replacing an older copy) and the console
//   says so; when the copy cannot be made, the file is not replaced.
// - kavrionvars values that the shell would split or interpret are
//   single-quoted, so that the file can be sourced.
// - Texts given to the writers are native (answers as typed); they are
//   written in UTF-8, one setting per line, each ended by "\n".
// - Results: 0 written, -1 not written.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "output/output.h"

// The key of CryptStr, shared with the database gateway that reads
// ODBC_Password: entry 0 scrambles the length, entries 1-15 the characters.
inline constexpr std::array<uint8_t, 16> cryptkey = {
    0x5A, 0xC3, 0x17, 0x8E, 0x61, 0xF4, 0x2B, 0xD9, 0x3C, 0xA7, 0x90, 0x4E, 0xE5, 0x12, 0x7B, 0xB6};

// Writes 32 upper-case hex digits and a NUL into out (at least 33 bytes):
// the length of password, then its first 15 bytes, each XOR its key entry.
void CryptStr(char* out, const char* password);

// Writes installdir/vexal.conf. Returns 0, or -1 when it was not written.
int CreateVexalConf(const char* installdir, const char* datadir, int32_t ssl, const char* httpport,
                    const char* httpsport, const char* adminname, const char* passworddigest,
                    const char* langid);

// Creates datadir/global/qen and writes qenb.ini in it, then reports it on the
// console. Returns 0, or -1 after printing what failed in the error frame.
int CreateQenIni(const char* installdir, const char* datadir, const char* url, const char* user,
                 const char* scrambledpassword);

// The places of the start-up variables file, tried in order.
inline constexpr std::array<const char*, 2> kStartupVarsPlaces = {"/etc/sysconfig/kavrionvars",
                                                                  "/etc/kavrionvars"};

// Writes the start-up variables file at the first of places (packed paths)
// where it can be created. Returns 0, or -1 when no place could be created or
// the file could not be written whole.
int CreateStartupVars(std::span<const char* const> places, const char* installdir,
                      const char* passworddigest, const char* javabin, const char* classpath,
                      const char* jdbcdriver);

// Writes length bytes as the file path (packed), whole or not at all, mode
// 0600 like the three files. Returns 0, or -1 when it was not written.
int WriteWholeFile(const char* path, const char* bytes, uint32_t length);

// Creates the directory path (packed) and its missing parents. Returns 0 when
// something stands at path afterwards (or path is empty), -1 on failure or a
// null path.
int oscreatetree(const char* path);

// Formats (packed) into UTF-8 and writes it to handle. Returns 0 when all of
// it was written, -1 otherwise.
int voslogf(uint32_t handle, const char* format, FmtArgs args);

template <class... A> int oslogf(uint32_t handle, const char* format, const A&... a) {
    if constexpr (sizeof...(A) == 0) {
        return voslogf(handle, format, {});
    } else {
        const FmtArg list[] = {MakeFmtArg(a)...};
        return voslogf(handle, format, FmtArgs(list, sizeof...(A)));
    }
}
