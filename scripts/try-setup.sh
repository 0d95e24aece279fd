#!/bin/bash
# try-setup.sh -- builds qensetup and runs it once in a throwaway sandbox on the sample server tree.
#
# Usage: scripts/try-setup.sh [--interactive] [--no-build] [--command CMD] [KEY=VALUE...]
#
# The setup runs as root in a private mount namespace: /etc is an overlay
# whose changes go to a temporary directory (with a Red Hat release file,
# /etc/sysconfig and /etc/rc.d, so that the start-up scripts are installed),
# /run is an empty tmpfs (the machine's systemd stays out of it), the rest
# of / is read-only, and the server is a temporary copy of
# examples/server with its stand-in programs. When the run ends, the
# namespace and the temporary directory go: the machine is left as it was.
#
# Unattended by default (ALWAYSCONTINUE, with the administrator password
# "admin" and the sample Derby home); KEY=VALUE arguments go before those
# and so take their place.
# With --interactive the setup asks its questions at this terminal, with
# DERBY_HOME set to the sample Derby home. Either way the transcript is
# followed by the three files the run wrote.
# QENSETUP=path runs that binary instead of building one. --command CMD runs
# the shell command CMD in the sandbox instead of the setup, in the server
# tree, with the program in $QENSETUP (bench/setup_speed.sh uses it).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
interactive=0
build=1
command=
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
    --interactive) interactive=1 ;;
    --no-build) build=0 ;;
    --command) command=${2:?--command needs a shell command}; shift ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
    *) extra+=("$1") ;;
    esac
    shift
done

if [ "$(id -u)" != 0 ]; then
    echo "try-setup: the setup runs as root in a private mount namespace: run this as root" >&2
    exit 1
fi
command -v unshare >/dev/null || { echo "try-setup: needs unshare (util-linux)" >&2; exit 1; }

program=${QENSETUP:-}
if [ -z "$program" ]; then
    program=$src/build/default/setup/qensetup
    if [ "$build" = 1 ]; then
        "$src/scripts/deps.sh" >&2
        (cd "$src" && cmake --preset default >/dev/null && cmake --build --preset default --target qensetup -j2) >&2
    fi
fi
[ -x "$program" ] || { echo "try-setup: no program at $program" >&2; exit 1; }
program=$(realpath "$program")

sandbox=$(mktemp -d /tmp/qensetup-try-XXXXXX)
trap 'rm -rf "$sandbox"' EXIT
mkdir "$sandbox/etc-upper" "$sandbox/etc-work"
cp -a "$src/examples/server" "$sandbox/server"

if [ "$interactive" = 1 ]; then
    run=("$program" "${extra[@]}")
else
    # The first argument that holds a key answers it: the caller's come first.
    run=("$program" ALWAYSCONTINUE "${extra[@]}" "INSTALLDIR=$sandbox/server" ADMINPASS=admin
         "DERBYHOME=$src/examples/derby-home")
fi

# Everything below runs in the namespace; its mounts end with it.
set +e
SANDBOX=$sandbox COMMAND=$command QENSETUP=$program DERBY_HOME=$src/examples/derby-home \
    unshare --mount --propagation private \
    /bin/bash -euo pipefail -c '
    mount --bind "$SANDBOX" "$SANDBOX"
    mount -t overlay overlay \
        -o "lowerdir=/etc,upperdir=$SANDBOX/etc-upper,workdir=$SANDBOX/etc-work" /etc
    # Nothing is removed from /etc unless writes really go to the sandbox.
    probe=.try-setup-probe-$$
    touch "/etc/$probe"
    if [ "$(stat -f -c %T /etc)" != overlayfs ] || [ ! -e "$SANDBOX/etc-upper/$probe" ]; then
        echo "try-setup: /etc is not the sandbox overlay; stopping" >&2
        exit 1
    fi
    rm -f "/etc/$probe"
    rm -rf /etc/mandrake-release /etc/fedora-release /etc/SuSE-release /etc/kavrionvars \
        /etc/sysconfig /etc/rc.d
    touch /etc/redhat-release
    mkdir -p /etc/sysconfig /etc/rc.d/init.d /etc/rc.d/rc3.d /etc/rc.d/rc5.d
    # An empty /run: the setup must not see (nor call) the systemd of this
    # machine, so it installs the start-up scripts of the Red Hat layout.
    mount -t tmpfs -o size=1m,mode=0755 tmpfs /run
    mount -o remount,bind,ro /
    cd "$SANDBOX/server"
    if [ -n "$COMMAND" ]; then
        exec /bin/bash -c "$COMMAND"
    fi

    set +e
    "$@"
    status=$?
    set -e
    echo
    echo "==== qensetup ended with status $status"
    for f in "$SANDBOX/server/vexal.conf" "$(find "$SANDBOX" -name qenb.ini | head -n 1)" \
             /etc/sysconfig/kavrionvars /etc/kavrionvars; do
        if [ -n "$f" ] && [ -f "$f" ]; then
            echo "==== $f"
            cat "$f"
        fi
    done
    if [ -d /etc/rc.d/rc3.d ] && [ -n "$(ls /etc/rc.d/rc3.d)" ]; then
        echo "==== /etc/rc.d/rc3.d"
        ls -l /etc/rc.d/rc3.d | tail -n +2
    fi
    for f in vexal.log services.log; do
        if [ -f "$SANDBOX/server/$f" ]; then
            echo "==== stand-in $f"
            cat "$SANDBOX/server/$f"
        fi
    done
    exit "$status"
' try-setup "${run[@]}"
status=$?
exit "$status"
