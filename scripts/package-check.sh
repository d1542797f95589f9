#!/usr/bin/env bash
# Builds the Debian packages from an existing build folder and checks them:
# lintian (no E: tag), the desktop file, the AppStream metainfo, a man page for
# every program, and the programs themselves run from an unpacked root.
# With --install (root only) it then goes round a real install: dpkg -i, the
# console started as a new user against the simulator on 127.0.0.1 under
# Xvfb, dpkg --purge, and a list of the files on / before and after that must
# be the same.
# Usage: scripts/package-check.sh [--install] [BUILD_FOLDER]   (default build/ci)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
install_cycle=0
if [[ "${1:-}" == --install ]]; then
  install_cycle=1
  shift
fi
build=$(realpath -m "${1:-build/ci}")
started=$SECONDS
say() { echo "package-check: $*"; }
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}
[[ -f "$build/CMakeCache.txt" ]] || fail "$build is not a configured build folder (cmake --preset ci)"
for tool in cpack lintian desktop-file-validate appstreamcli dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# The packages install what the build made; build what is missing only.
timeout 1200 cmake --build "$build" -j 2 --target ostrel_package_contents >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
timeout 600 cpack -G DEB -B "$work/debs" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
main_deb="$work/debs/ostrel-master_${version}_$(dpkg --print-architecture).deb"
dev_deb="$work/debs/ostrel-master-dev_${version}_$(dpkg --print-architecture).deb"
[[ -f "$main_deb" && -f "$dev_deb" ]] || fail "cpack did not make both packages: $(ls "$work/debs")"
say "built $(basename "$main_deb") and $(basename "$dev_deb") ($((SECONDS - started)) s)"

# lintian: errors fail the check; the warnings and notes kept are shown.
timeout 600 lintian --info --display-info "$main_deb" "$dev_deb" 2>/dev/null | grep -v '^N:' >"$work/lintian.txt" || true
grep -v '^N:' "$work/lintian.txt" | sed 's/^/  /' || true
if grep -q '^E:' "$work/lintian.txt"; then
  fail "lintian reports errors"
fi
say "lintian: $(grep -c '^W:' "$work/lintian.txt" || true) warnings, no errors"

unpacked="$work/root"
dpkg-deb -x "$main_deb" "$unpacked"
dpkg-deb -x "$dev_deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt" >&2; fail "appstreamcli validate"; }
say "desktop file and metainfo valid"

# Every program has its man page, and the changelog names this version.
for program in "$unpacked"/usr/bin/*; do
  name=$(basename "$program")
  [[ -f "$unpacked/usr/share/man/man1/$name.1.gz" ]] || fail "no man page for $name"
done
changelog_version=$(zcat "$unpacked/usr/share/doc/ostrel-master/changelog.gz" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
[[ "$changelog_version" == "$version" ]] ||
  fail "packaging/changelog names $changelog_version, the project is $version: add a changelog entry"

# The programs run from the unpacked root, without a display.
answer=$(cd "$work" && env -u DISPLAY QT_QPA_PLATFORM=offscreen "$unpacked/usr/bin/ostrel-master" --version)
[[ "$answer" == "ostrel-master $version" ]] || fail "ostrel-master --version said: $answer"
"$unpacked/usr/bin/ostrel-panel-sim" --help | grep -q '^usage: ostrel-panel-sim' || fail "ostrel-panel-sim --help"
for program in ostrel-master-passwd ostrel-demo-calibration ostrel-panel-sim ostrel-cli; do
  answer=$("$unpacked/usr/bin/$program" --version)
  [[ "$answer" == "$program $version" ]] || fail "$program --version said: $answer"
done
say "programs answer from the unpacked package: $answer"

# A C program builds against the development package as pkg-config describes it.
cat >"$work/link_user.c" <<'C'
#include <ostrel_module.h>
int main(void) {
    if (OSTREL_Init_Network() != 0)
        return 1;
    OSTREL_Close_Network();
    return 0;
}
C
pc_dir=$(dirname "$(find "$unpacked/usr/lib" -name ostrel-module.pc | head -n 1)")
# shellcheck disable=SC2046  # pkg-config's flags are separate words
cc -o "$work/link_user" "$work/link_user.c" $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs ostrel-module) ||
  fail "a C program does not build against ostrel-master-dev"
"$work/link_user" || fail "a C program built against ostrel-master-dev does not run"
say "a C program builds and runs against ostrel-master-dev (pkg-config ostrel-module)"
say "package checks passed in $((SECONDS - started)) s"

((install_cycle)) || exit 0

# ---- install, use, purge --------------------------------------------------
[[ $(id -u) -eq 0 ]] || fail "--install needs root"
for package in ostrel-master ostrel-master-dev; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    fail "$package is already installed; remove it first so the machine can be compared before and after"
  fi
done
cycle_started=$SECONDS
home=$(mktemp -d /tmp/ostrel-user.XXXX)
trap 'rm -rf "$work" "$home"' EXIT
# What is on the machine, leaving out the kernel's trees, temporary and
# runtime folders, logs, package tools' caches, the invoking user's XDG
# folders (compiler caches of other builds change there) and /work (other
# builds run there).
user_home=$(getent passwd "$(id -u)" | cut -d: -f6)
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
    -o -path /work -o -path /var/log -o -path /var/cache/apt -o -path /var/lib/apt \
    -o -path "$user_home/.cache" -o -path "$user_home/.config" -o -path "$user_home/.local" \) -prune -o -print |
    LC_ALL=C sort
}
snapshot >"$work/before.txt"
say "$(wc -l <"$work/before.txt") paths before the install"

dpkg -i "$main_deb" "$dev_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
[[ -x /usr/bin/ostrel-master ]] || fail "dpkg -i did not put ostrel-master on the PATH"
pkg-config --exists ostrel-module || fail "pkg-config does not find ostrel-module"
man -w ostrel-master >/dev/null 2>&1 || fail "man does not find ostrel-master(1)"
[[ -f /usr/share/applications/org.example.OstrelMaster.desktop ]] || fail "no menu entry installed"

# A new user's first start: only the panel file is laid down first, pointing at
# the installed simulator on 127.0.0.1, so the console never looks for the
# panel's shipped address. It makes its settings and drive folders itself.
if ! scripts/in-loopback-netns.sh scripts/lib/package-first-start.sh "$root" "$home" "$work"; then
  cat "$work/console.log" "$work/sim.log" >&2 || true
  dpkg --purge ostrel-master ostrel-master-dev >/dev/null 2>&1 || true
  fail "the installed console did not acquire from the simulator"
fi
settings="$home/.config/ostrel-master/console.ini"
[[ -f "$settings" && $(stat -c %a "$settings") == 600 ]] || fail "the first start did not create $settings (mode 0600)"
grep -q "^DriveRoot=$home/.local/share/ostrel-master/drives/C$" "$settings" || fail "DriveRoot is not the XDG data folder"
say "first start created $settings (0600) and drive C in $home/.local/share/ostrel-master/drives/C"
find "$home/.local/share/ostrel-master/drives/C" -mindepth 1 -maxdepth 1 -printf '  drive C: %f\n' | LC_ALL=C sort

dpkg --purge ostrel-master ostrel-master-dev >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge"; }
snapshot >"$work/after.txt"
added=$(LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt")
removed=$(LC_ALL=C comm -23 "$work/before.txt" "$work/after.txt")
# shellcheck disable=SC2001  # sed prefixes each line of a list of many lines
[[ -z "$removed" ]] || { echo "$removed" | sed 's/^/  gone: /'; fail "paths that were there before are gone"; }
# shellcheck disable=SC2001  # as above
[[ -z "$added" ]] || { echo "$added" | sed 's/^/  left: /'; fail "paths left behind after the purge"; }
say "install, first start, purge: nothing left outside the user's folders ($((SECONDS - cycle_started)) s)"
