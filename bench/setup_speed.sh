#!/bin/bash
# setup_speed.sh -- measures the setup's own CPU time and its start-up time (figures, not a test).
#
# Usage: bench/setup_speed.sh [RUNS]
#
# Everything runs in the throwaway sandbox of scripts/try-setup.sh (so the
# setup, which runs as root, never touches the machine) and prints:
#  1. the setup's own CPU time for a full unattended run (Derby, default
#     answers, scripts installed and services started on a Red Hat layout),
#     children excluded: read from /proc/PID/schedstat while the ended
#     process is still a zombie (waitid with WNOWAIT), next to the wall time
#     of "java -version"; and the CPU it spends while it waits for a slow
#     java (one that sleeps 1 s before answering), which shows whether the
#     wait is a busy loop;
#  2. the time from start to the language prompt, side by side with a
#     trivial C++ program linked with the same shared libraries (libcrypto,
#     libstdc++), both started and read the same way;
#  3. the same full run from an answer file (qensetup --answers FILE, the
#     file holding ALWAYSCONTINUE and the road's answers) against the run
#     from arguments, the two interleaved in one loop.
# Targets: under 20 ms own CPU for the run, and while it waits for java
# under 5% of the time it waits; start-up under 2 ms more than the trivial
# program; the run from an answer file costs no more than the run from
# arguments (least own CPU within 5%).
# QENSETUP=path measures that binary instead of building the default preset.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
work=$(mktemp -d /tmp/qensetup-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The measuring helper and the trivial program.
cat > "$work/measure.cpp" <<'EOF'
// measure.cpp -- own CPU, wall time and time to a prompt of programs it starts.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static double Now() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void Summary(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    printf("%s: min %.2f ms, median %.2f ms (%zu runs)\n", what, v.front(), v[v.size() / 2], v.size());
}

static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs argv n times with no input and no output; the own CPU time (ns of
// /proc/PID/schedstat, read while the ended child is a zombie) and the wall
// time of each run.
static void Run(int n, char** argv, std::vector<double>* cpu, std::vector<double>* wall) {
    for (int i = 0; i < n; ++i) {
        double t0 = Now();
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv);
            _exit(127);
        }
        siginfo_t info {};
        while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        double t1 = Now();
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/schedstat", pid);
        unsigned long long ns = 0;
        if (FILE* f = fopen(path, "r")) {
            if (fscanf(f, "%llu", &ns) != 1) ns = 0;
            fclose(f);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "%s ended with status %d\n", argv[0], status);
            exit(1);
        }
        if (cpu) cpu->push_back(ns / 1e6);
        if (wall) wall->push_back(t1 - t0);
    }
}

// Time from fork to the marker on the program's standard output; its
// standard input is a pipe that stays open and empty, as a terminal where
// nobody types.
static double ToPrompt(const char* program, const char* marker) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) exit(1);
    double t0 = Now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(out[0]);
        close(in[1]);
        execl(program, program, (char*)nullptr);
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    std::string seen;
    char buf[4096];
    double t1 = -1;
    for (;;) {
        ssize_t got = read(out[0], buf, sizeof buf);
        if (got <= 0) break;
        seen.append(buf, got);
        if (seen.find(marker) != std::string::npos) {
            t1 = Now();
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    close(in[1]);
    if (t1 < 0) {
        fprintf(stderr, "%s never showed \"%s\"\n", program, marker);
        exit(1);
    }
    return t1 - t0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "cpu") == 0) {
        std::vector<double> cpu, wall;
        Run(atoi(argv[2]), argv + 3, &cpu, &wall);
        Summary("  own CPU", cpu);
        Summary("  wall   ", wall);
        printf("LEAST_CPU %.3f\n", *std::min_element(cpu.begin(), cpu.end()));
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "wall") == 0) {
        std::vector<double> wall;
        Run(atoi(argv[2]), argv + 3, nullptr, &wall);
        Summary("  wall", wall);
        printf("MEDIAN_WALL %.3f\n", Median(wall));
        return 0;
    }
    if (argc == 6 && strcmp(argv[1], "prompt") == 0) {
        int n = atoi(argv[2]);
        std::vector<double> a, b;
        for (int i = 0; i < n; ++i) {
            a.push_back(ToPrompt(argv[4], argv[3]));
            b.push_back(ToPrompt(argv[5], argv[3]));
        }
        Summary("  trivial program", a);
        Summary("  qensetup       ", b);
        printf("  difference: min %.2f ms, median %.2f ms\n",
               *std::min_element(b.begin(), b.end()) - *std::min_element(a.begin(), a.end()),
               Median(b) - Median(a));
        return 0;
    }
    if (argc >= 6 && strcmp(argv[1], "versus") == 0) {
        // versus N A... -- B...: own CPU of A and B, run in turns.
        int split = 3;
        while (split < argc && strcmp(argv[split], "--") != 0) ++split;
        if (split + 1 >= argc) return 2;
        argv[split] = nullptr;
        std::vector<double> a, b;
        for (int i = 0; i < atoi(argv[2]); ++i) {
            Run(1, argv + 3, &a, nullptr);
            Run(1, argv + split + 1, &b, nullptr);
        }
        Summary("  own CPU, A", a);
        Summary("  own CPU, B", b);
        printf("  A against B: least %.3f, median %.3f\n",
               *std::min_element(a.begin(), a.end()) / *std::min_element(b.begin(), b.end()),
               Median(a) / Median(b));
        printf("LEAST_RATIO %.3f\n",
               *std::min_element(a.begin(), a.end()) / *std::min_element(b.begin(), b.end()));
        return 0;
    }
    fprintf(stderr, "usage: measure cpu|wall N PROGRAM ARGS... | measure prompt N MARKER PROGRAM_A PROGRAM_B"
                    " | measure versus N A... -- B...\n");
    return 2;
}
EOF
cat > "$work/trivial.cpp" <<'EOF'
// trivial.cpp -- prints the language prompt and waits, linked like qensetup.
#include <openssl/crypto.h>
#include <cstdio>
#include <string>

int main() {
    std::string prompt = "-->> [1] ";
    printf("%s", prompt.c_str());
    fflush(stdout);
    char line[64];
    if (!fgets(line, sizeof line, stdin)) return OPENSSL_version_major() == 0;
    return 0;
}
EOF
g++ -O2 -std=c++20 -o "$work/measure" "$work/measure.cpp"
g++ -O2 -std=c++20 -o "$work/trivial" "$work/trivial.cpp" -Wl,--no-as-needed -lcrypto -lm -pthread

program=${QENSETUP:-}
if [ -z "$program" ]; then
    (cd "$src" && cmake --preset default >/dev/null && cmake --build --preset default --target qensetup -j2) >&2
    program=$src/build/default/setup/qensetup
fi
program=$(realpath "$program")
echo "qensetup: $program"
echo "shared libraries: qensetup $(ldd "$program" | awk '/=>/{print $1}' | sort | tr '\n' ' ')"
echo "                  trivial  $(ldd "$work/trivial" | awk '/=>/{print $1}' | sort | tr '\n' ' ')"

# The measurements, in the sandbox.
QENSETUP=$program "$src/scripts/try-setup.sh" --no-build --command "
    set -euo pipefail
    java=\$(command -v java)
    printf '#!/bin/sh\nsleep 1\nexec %s \"\$@\"\n' \"\$java\" > slowjava
    chmod +x slowjava
    road=(\"\$QENSETUP\" ALWAYSCONTINUE INSTALLDIR=\$PWD ADMINPASS=admin DERBYHOME=$src/examples/derby-home)

    echo
    echo '1. A full unattended run ($runs runs)'
    '$work/measure' cpu $runs \"\${road[@]}\" | sed 's/^LEAST_CPU/RESULT_RUN/'
    echo 'java -version'
    '$work/measure' wall $runs \"\$java\" -version | sed 's/^MEDIAN_WALL/RESULT_JAVA/'
    echo 'A full run whose java sleeps 1 s before it answers (5 runs)'
    '$work/measure' cpu 5 \"\${road[@]}\" JAVABIN=\$PWD/slowjava | sed 's/^LEAST_CPU/RESULT_SLOW/'

    echo
    echo '2. Start to the language prompt, side by side ($((runs * 2)) runs each)'
    '$work/measure' prompt $((runs * 2)) '-->> [1] ' '$work/trivial' \"\$QENSETUP\"

    echo
    echo '3. A full run from an answer file (A) against the same run from arguments (B), $runs runs each, in turns'
    printf 'ALWAYSCONTINUE\\nINSTALLDIR=%s\\nADMINPASS=admin\\nDERBYHOME=%s\\n' \"\$PWD\" '$src/examples/derby-home' > answers
    chmod 600 answers
    '$work/measure' versus $runs \"\$QENSETUP\" --answers \"\$PWD/answers\" -- \"\${road[@]}\" | sed 's/^LEAST_RATIO/RESULT_VERSUS/'
" > "$work/out"
grep -v '^RESULT' "$work/out"

cpu=$(awk '/^RESULT_RUN/{print $2}' "$work/out")
java=$(awk '/^RESULT_JAVA/{print $2}' "$work/out")
slow=$(awk '/^RESULT_SLOW/{print $2}' "$work/out")
versus=$(awk '/^RESULT_VERSUS/{print $2}' "$work/out")
echo
echo "Against the targets:"
awk -v c="$cpu" -v j="$java" -v s="$slow" -v v="$versus" 'BEGIN {
    printf "  own CPU of a full run (least of the runs): %.2f ms (target under 20 ms)\n", c
    printf "  CPU while it waits for java: %.2f ms per second waited, %.2f%% (target under 5%%)\n", s - c, (s - c) / 10
    printf "  the whole run'"'"'s own CPU against java -version (%.2f ms wall): %.1f%%\n", j, 100 * c / j
    printf "  a run from an answer file against the run from arguments (least own CPU): %.3f (target at most 1.05)\n", v
}'
