#!/usr/bin/env bash
# Builds the Debian packages with CPack from the build tree and checks them:
# the files each holds, the control fields (dependencies from
# dpkg-shlibdeps, conffiles, maintainer scripts), that the extracted
# programs start (--version, --help) without a display, that the desktop
# entry and the AppStream metainfo validate, and that lintian reports no
# errors (when lintian is installed).
#
#   check-packages.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
arch="$(dpkg --print-architecture)"
client="$work/out/tarvesa_${version}_${arch}.deb"
server="$work/out/tarvesa-server_${version}_${arch}.deb"
[ -f "$client" ] || { ls "$work/out"; fail "no $client"; }
[ -f "$server" ] || fail "no $server"
echo "packages: $(du -k "$client" | cut -f1) KiB client, $(du -k "$server" | cut -f1) KiB server"

contains() { # PACKAGE PATH...
  local listing
  listing="$(dpkg-deb -c "$1" | awk '{print $6}')"
  shift
  for p in "$@"; do
    grep -qx "\\.$p" <<<"$listing" || fail "$p missing"
  done
}
lacks() { # PACKAGE PATTERN
  ! dpkg-deb -c "$1" | awk '{print $6}' | grep -q "$2" || fail "$1 holds $2"
}
contains "$client" /usr/bin/tarvesa /usr/libexec/tarvesa/tarvesa-install-update /usr/lib/tarvesa/tarvesa-browser.so \
  /usr/share/tarvesa/identity-aliases.txt /usr/share/applications/com.tarvesa.Tarvesa.desktop \
  /usr/share/metainfo/com.tarvesa.Tarvesa.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/com.tarvesa.Tarvesa.svg \
  /usr/share/icons/hicolor/48x48/apps/com.tarvesa.Tarvesa.png \
  /usr/share/icons/hicolor/256x256/apps/com.tarvesa.Tarvesa.png \
  /usr/share/doc/tarvesa/copyright /usr/share/doc/tarvesa/changelog.gz /usr/share/man/man1/tarvesa.1.gz
lacks "$client" 'tarvesa-server\|/tests/\|bench_\|tst_'
contains "$server" /usr/bin/tarvesa-server /etc/tarvesa/server.conf /lib/systemd/system/tarvesa-server.service \
  /usr/share/doc/tarvesa-server/copyright /usr/share/doc/tarvesa-server/changelog.gz /usr/share/man/man8/tarvesa-server.8.gz
lacks "$server" 'bin/tarvesa$\|\.desktop'

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$client" Version)" = "$version" ] || fail "client version"
[ "$(field "$server" Version)" = "$version" ] || fail "server version"
for dep in libqt6widgets6 libqt6network6 libsodium23 libssl3 qt6-qpa-plugins; do
  field "$client" Depends | grep -q "$dep" || fail "the client does not depend on $dep: $(field "$client" Depends)"
done
for dep in libqt6httpserver6 libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql libsodium23 libsqlite3 adduser; do
  field "$server" Depends | grep -q "$dep" || fail "the server does not depend on $dep: $(field "$server" Depends)"
done
dpkg-deb -e "$server" "$work/server-control"
grep -qx /etc/tarvesa/server.conf "$work/server-control/conffiles" || fail "server.conf is no conffile"
for script in postinst prerm postrm; do
  [ -x "$work/server-control/$script" ] || fail "no $script"
  sh -n "$work/server-control/$script" || fail "$script does not parse"
done

# The programs start from the packages' files, without a display.
dpkg-deb -x "$client" "$work/root"
dpkg-deb -x "$server" "$work/root"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/tarvesa" --version | grep -qx "tarvesa $version" ||
  fail "tarvesa --version"
client_help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/root/usr/bin/tarvesa" --help) ||
  fail "tarvesa --help"
grep -q -- "--version" <<<"$client_help" || fail "tarvesa --help"
"$work/root/usr/bin/tarvesa-server" --version | grep -qx "tarvesa-server $version" || fail "tarvesa-server --version"
# The help is read whole first: grep -q stops reading at its match, and a
# program still writing would end on SIGPIPE, which pipefail reports.
server_help=$("$work/root/usr/bin/tarvesa-server" --help) || fail "tarvesa-server --help"
grep -q -- "--config" <<<"$server_help" || fail "tarvesa-server --help"
# Stripped: no debug sections in the shipped programs.
! file "$work/root/usr/bin/tarvesa" | grep -q "not stripped" || fail "tarvesa is not stripped"

# The shipped configuration parses: the server reads it and stops at the
# first thing it cannot do as this user, never at the file.
out="$("$work/root/usr/bin/tarvesa-server" set-version x --config "$work/root/etc/tarvesa/server.conf" \
  --data-dir "$work/data" 2>&1)" && fail "set-version x succeeded"
grep -q "set-version needs a version" <<<"$out" || fail "the shipped server.conf: $out"

desktop-file-validate "$work/root/usr/share/applications/com.tarvesa.Tarvesa.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/com.tarvesa.Tarvesa.metainfo.xml" ||
  fail "metainfo"

if command -v lintian >/dev/null 2>&1; then
  lintian --tag-display-limit 0 "$client" "$server" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  ! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
else
  echo "lintian is not installed: not run"
fi
echo "packages ok"
