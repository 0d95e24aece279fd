// fuzz.h -- helpers shared by the fuzz targets.
#pragma once

#include <cstdlib>

#include "heap/heap.h"

// Ends the run (a crash to libFuzzer) when a property does not hold.
inline void Check(bool ok) {
    if (!ok) std::abort();
}

// A heap fault would stop the thread for good, which libFuzzer sees only as
// a time-out: instead the record goes to standard error and the run ends at
// once. Call at the top of LLVMFuzzerTestOneInput; it acts once.
inline void AbortOnHeapFault() {
    static const bool done = [] {
        crashfile = "/dev/stderr";
        CrashHandler = [] { std::abort(); };
        return true;
    }();
    (void)done;
}
