#!/usr/bin/env bash
# The client's installer helper (packaging/tarvesa-install-update) with
# stand-ins for pkexec, apt-get, pkcon, dpkg-query and tarvesa on the PATH:
# the new client starts only when dpkg says the package's version is
# installed, whatever the installers' exit status claims.
#
#   check-install-helper.sh HELPER
set -euo pipefail
helper="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A package of version 6.0 as dpkg-deb builds it.
mkdir -p "$work/pkg/DEBIAN"
printf 'Package: tarvesa\nVersion: 6.0\nArchitecture: all\nMaintainer: T <t@t.invalid>\nDescription: t\n' \
  >"$work/pkg/DEBIAN/control"
dpkg-deb --root-owner-group --build "$work/pkg" "$work/tarvesa.deb" >/dev/null

# Stand-ins. "installed" holds the version dpkg would report.
bin="$work/bin"
mkdir -p "$bin"
cat >"$bin/dpkg-query" <<'STUB'
#!/bin/sh
[ -f "$STATE/installed" ] && echo "$(cat "$STATE/installed") installed"
STUB
cat >"$bin/tarvesa" <<'STUB'
#!/bin/sh
touch "$STATE/started"
STUB
cat >"$bin/pkexec" <<'STUB'
#!/bin/sh
echo "pkexec $*" >>"$STATE/calls"
[ "$1" = /usr/bin/apt-get ] || exit 127
case "$PKEXEC_DOES" in
  install) echo 6.0 >"$STATE/installed"; exit 0 ;;
  refuse) exit 126 ;;
  lie) exit 0 ;;
esac
STUB
cat >"$bin/pkcon" <<'STUB'
#!/bin/sh
echo "pkcon $*" >>"$STATE/calls"
exit 0
STUB
chmod +x "$bin"/*
# The real tools the helper and the stand-ins use, and nothing else: a real
# pkexec or pkcon of the machine is never reached.
tools="$work/tools"
mkdir -p "$tools"
for tool in sh dpkg-deb tar cat touch rm; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done

# run NAME PKEXEC_DOES [without-pkexec] -> exit status; STATE is fresh
run() {
  export STATE="$work/state-$1" PKEXEC_DOES="$2"
  mkdir -p "$STATE"
  local path="$bin"
  if [ "${3:-}" = without-pkexec ]; then
    path="$work/bin-$1"
    mkdir -p "$path"
    for f in dpkg-query tarvesa pkcon; do ln -sf "$bin/$f" "$path/$f"; done
  fi
  PATH="$path:$tools" sh "$helper" "$work/tarvesa.deb" 2>"$STATE/err" && return 0 || return $?
}

run good install || fail "a good install failed: $(cat "$STATE/err")"
[ -f "$STATE/started" ] || fail "the new client did not start"
grep -q -- "install -y $work/tarvesa.deb" "$STATE/calls" || fail "apt-get: $(cat "$STATE/calls")"

# The password prompt refused: PackageKit is tried, which claims success
# and installs nothing: no start.
if run refused refuse; then fail "a refused install succeeded"; fi
[ ! -f "$STATE/started" ] || fail "started after a refused install"
grep -q "pkcon install-local" "$STATE/calls" || fail "PackageKit was not tried"
grep -q "was not installed" "$STATE/err" || fail "no message: $(cat "$STATE/err")"

if run liar lie; then fail "an installer that installs nothing succeeded"; fi
[ ! -f "$STATE/started" ] || fail "started though nothing was installed"

if run nopkexec install without-pkexec; then fail "succeeded with pkcon installing nothing"; fi
[ ! -f "$STATE/started" ] || fail "started without pkexec"

# Already at that version: no prompt, the client starts.
export STATE="$work/state-current"
mkdir -p "$STATE"
echo 6.0 >"$STATE/installed"
PKEXEC_DOES=refuse PATH="$bin:$tools" sh "$helper" "$work/tarvesa.deb" 2>/dev/null || fail "current version"
[ -f "$STATE/started" ] && [ ! -f "$STATE/calls" ] || fail "asked for a password for the installed version"

# Not a package: nothing runs.
echo "no package" >"$work/bad.deb"
export STATE="$work/state-bad"
mkdir -p "$STATE"
if PATH="$bin:$tools" sh "$helper" "$work/bad.deb" 2>/dev/null; then fail "a bad package was accepted"; fi
[ ! -f "$STATE/calls" ] && [ ! -f "$STATE/started" ] || fail "ran something for a bad package"
echo "install helper ok"
