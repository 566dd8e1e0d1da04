#!/usr/bin/env bash
# The release package as a user gets it: makes the .deb (and the .tar.gz)
# with cpack from an existing release build, installs the .deb into a clean
# root of its own with dpkg, checks what it declares and holds, then starts
# the installed program by its name under Xvfb and installs the package with
# it (the end-to-end test, pointed at the installed launcher).
#
# Usage: scripts/test-package.sh   (after the release build with tests)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=build/release
launcher=qel-extra-package-setup

fail() { echo "package test: $*" >&2; exit 1; }

rm -f "$build"/${launcher}_*.deb "$build"/${launcher}-*.tar.gz
(cd "$build" && cpack -G "DEB;TGZ" >/dev/null)
deb="$(ls "$build"/${launcher}_*.deb)"
tarball="$(ls "$build"/${launcher}-*.tar.gz)"

root="$(mktemp -d "${TMPDIR:-/tmp}/qel-package-root.XXXXXX")"
trap 'rm -rf "$root"' EXIT
# /opt as base-files makes it on every Debian system; the package owns only its folder below.
mkdir -p "$root/opt" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"

# The clean root's database knows none of the dependencies: they are checked
# against this system below instead. Without root, dpkg runs as root of a
# user namespace of its own.
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(unshare --user --map-root-user)
"${as_root[@]}" dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$root/dpkg.log" 2>&1 ||
    { cat "$root/dpkg.log" >&2; fail "dpkg could not install $deb"; }

bundle="$root/opt/$launcher/QEL Extra Package Setup.app"
program="$bundle/Contents/MacOS/QEL Extra Package Setup"
[[ -x "$program" ]] || fail "no program in $bundle"
[[ -f "$bundle/Contents/Resources/data" ]] || fail "no data archive in $bundle"
[[ "$(readlink -f "$root/usr/bin/$launcher")" == "$(readlink -f "$program")" ]] || fail "the launcher does not lead to the program"
grep -qx "Exec=$launcher" "$root/usr/share/applications/$launcher.desktop" || fail "the desktop entry does not start the launcher"
grep -qx "Icon=$launcher" "$root/usr/share/applications/$launcher.desktop" || fail "the desktop entry names another icon"
for size in 16 24 32 48 64 128 256; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$launcher.png"
    [[ "$(head -c 24 "$icon" | tail -c 8 | od -An -tx1 | tr -d ' \n')" == "$(printf '%08x%08x' "$size" "$size")" ]] ||
        fail "the ${size} px icon is not a ${size}x${size} PNG"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/$launcher.svg" || fail "no scalable icon"

# Debian's own checks. lintian: no error or warning but for the overrides the
# package ships (usr/share/lintian/overrides, each with its reason), and none
# of its hardening notes. The desktop entry: desktop-file-validate, and the
# window class the program's windows carry.
lintian_log="$root/lintian.log"
lintian --fail-on error,warning --info --tag-display-limit 0 "$deb" >"$lintian_log" 2>&1 ||
    { cat "$lintian_log" >&2; fail "lintian found errors or warnings"; }
! grep -E '^[EWI]: .*hardening-' "$lintian_log" >&2 || fail "the program lacks hardening"
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -qx './opt/qel-extra-package-setup/' || fail "the package does not own its folder in /opt"
! dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -qx './opt/' || fail "the package owns /opt"
desktop-file-validate "$root/usr/share/applications/$launcher.desktop" || fail "desktop-file-validate refuses the desktop entry"
grep -qx "StartupWMClass=QEL Extra Package Setup" "$root/usr/share/applications/$launcher.desktop" ||
    fail "the desktop entry does not name the windows' class"

# Every library the program links comes from a package it depends on; the X
# libraries the framework opens itself are declared too.
depends="$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')"
for package in libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1; do
    grep -qx "$package" <<<"$depends" || fail "$package is not declared"
done
resolved="$(ldd "$program")"
for needed in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # The dynamic loader stands in ldd's list under its path alone.
    library="$(awk -v name="$needed" '$1 == name && $3 ~ /^\// { print $3 } $1 ~ ("/" name "$") { print $1 }' <<<"$resolved")"
    [[ -n "$library" ]] || fail "$needed is not found on this system"
    owner="$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(readlink -f "$library")" 2>/dev/null || true)"
    owner="${owner%%:*}"
    [[ -n "$owner" ]] || fail "no package holds $library"
    grep -qx "$owner" <<<"$depends" || fail "$needed ($owner) is linked but not declared"
done
for package in $depends; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        fail "declared dependency $package is not a package of this system"
done

# The tarball holds the bundle as it is.
[[ "$(tar tzf "$tarball" | sort | tr '\n' '|')" == \
   "QEL Extra Package Setup.app/|QEL Extra Package Setup.app/Contents/|QEL Extra Package Setup.app/Contents/MacOS/|QEL Extra Package Setup.app/Contents/MacOS/QEL Extra Package Setup|QEL Extra Package Setup.app/Contents/MacOS/qel-extra-package-install|QEL Extra Package Setup.app/Contents/Resources/|QEL Extra Package Setup.app/Contents/Resources/data|" ]] ||
    fail "the tarball holds more or less than the bundle"

# The command-line installer and the manual pages.
installer=qel-extra-package-install
[[ -x "$bundle/Contents/MacOS/$installer" ]] || fail "no $installer in $bundle"
[[ "$(readlink -f "$root/usr/bin/$installer")" == "$(readlink -f "$bundle/Contents/MacOS/$installer")" ]] ||
    fail "/usr/bin/$installer does not lead to the bundle's $installer"
for command in "$launcher" "$installer"; do
    page="$root/usr/share/man/man1/$command.1.gz"
    [[ -f "$page" ]] || fail "no manual page $page"
    # gzip -9n: no file name (flag 0x08) and no time in the header.
    [[ "$(head -c 8 "$page" | od -An -tx1 | tr -d ' \n')" == "1f8b080000000000" ]] || fail "$page is not compressed with gzip -9n"
    warnings="$(zcat "$page" | groff -man -ww -z 2>&1)"
    [[ -z "$warnings" ]] || fail "groff warns about $page: $warnings"
done
# Started by name through PATH, and from the unpacked tarball through a link,
# with no display: each finds its bundle's data archive.
scratch="$root/cli-check"
mkdir -p "$scratch/home" "$scratch/unpacked" "$scratch/bin"
run_installer() { env -u DISPLAY -u XAUTHORITY HOME="$scratch/home" XDG_STATE_HOME= PATH="$root/usr/bin:$PATH" "$@"; }
run_installer "$installer" --accept-agreement --install "$scratch/QEL Impulses" >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail "$installer --install failed"; }
[[ "$(tail -n 1 "$scratch/install.log")" == "Installation successfully!" ]] || fail "$installer --install did not end with its success line"
run_installer "$installer" --verify "$scratch/QEL Impulses" >/dev/null || fail "$installer --verify found problems after its install"
tar xzf "$tarball" -C "$scratch/unpacked"
ln -s "$scratch/unpacked/QEL Extra Package Setup.app/Contents/MacOS/$installer" "$scratch/bin/$installer"
(cd / && run_installer "$scratch/bin/$installer" --verify "$scratch/QEL Impulses" >/dev/null) ||
    fail "$installer from the tarball does not find its data archive"

# The installed program, started by name, installs the package.
QEL_PROGRAM_DIR="$root/usr/bin" ctest --preset release -R '^InstalledProgram\.StartedByNameFromAnotherFolderInstallsThePackage$'
echo "package test: $(basename "$deb") and $(basename "$tarball") are good"
