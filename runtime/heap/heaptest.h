// heaptest.h -- helpers shared by the heap's test programs: MemoryDump into a
// string, and the environment that turns a fault in the test process itself
// into a failed program instead of a thread asleep for ever.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "heap/heap.h"

// What MemoryDump writes and returns.
struct Listing {
    std::string text;
    uint64_t next; // the id the next block will get
};

inline Listing Dump(int64_t first, int64_t end, int detailed) {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);
    const uint64_t next = MemoryDump(stream, first, end, detailed);
    fclose(stream);
    Listing listing{std::string(buffer, length), next};
    free(buffer);
    return listing;
}

inline uint64_t NextId() { return Dump(INT64_MAX, 0, 0).next; }

// A fault in the test process (not in a child it forks for the purpose)
// would stop its thread for good: instead the record goes to a directory of
// the test's own, is shown, and the program ends failed.
struct FaultsFailFast : ::testing::Environment {
    static inline char directory[] = "/tmp/heap_fault.XXXXXX";
    static inline std::string file;
    void SetUp() override {
        ASSERT_NE(mkdtemp(directory), nullptr);
        file = std::string(directory) + "/crash.log";
        crashfile = file.c_str();
        CrashHandler = [] {
            if (FILE* record = fopen(crashfile, "r")) {
                for (int c; (c = fgetc(record)) != EOF;)
                    fputc(c, stderr);
                fclose(record);
            }
            unlink(crashfile);
            rmdir(directory);
            fprintf(stderr, "heap fault in a test: failed\n");
            _exit(1);
        };
    }
    void TearDown() override { rmdir(directory); }
};
inline const auto* const faultsFailFast = ::testing::AddGlobalTestEnvironment(new FaultsFailFast);
