// places.h -- before the first file is written: the directories that the
// configuration files go to can take them.
//
// Contract:
// - A directory can take a file when it exists and may be written, or when
//   its nearest existing ancestor is a directory that may be written (the
//   missing ones are created later). Nothing is created or written here.
#pragma once

#include <cstdint>

// 0 when the directory named by the native path can take a file; else -1
// with errno saying why (ENOTDIR when something else stands in the way).
int CanTakeFile(const char* dir);

// Checks INSTALLDIR (vexal.conf), DATADIR/global/qen (qenb.ini) and /etc
// or /etc/sysconfig (kavrionvars). When one cannot take its file, prints
// which and why in the error frame and ends the run with -1.
void CheckFilePlaces();
