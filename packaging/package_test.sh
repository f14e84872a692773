#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION: packages the already built program with
# CPack, unpacks the .deb into a temporary root (dpkg -x) and runs the
# installed program from /, as an installed program runs: without the sources,
# the build folder or VARKUN_CONTENT.
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/varkun-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/varkun_"$version"_*.deb) || fail "no .deb in $work/out"

# Its dependencies are those of what the program links.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libsqlite3 libsodium libicu libpq libssl libncurses; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library"
done

root="$work/root"
dpkg -x "$deb" "$root"
for file in usr/bin/varkun usr/share/varkun/melee.json usr/share/varkun/admin/index.html \
            usr/share/man/man1/varkun.1.gz usr/share/bash-completion/completions/varkun \
            usr/lib/systemd/system/varkun-cloud.service usr/share/doc/varkun/examples/cloud.env; do
  [ -e "$root/$file" ] || fail "the package has no $file"
done
grep -q "^ExecStart=/usr/bin/varkun cloud serve" "$root/usr/lib/systemd/system/varkun-cloud.service" ||
  fail "the service does not start /usr/bin/varkun"
zcat "$root/usr/share/man/man1/varkun.1.gz" | grep -q '^\.SS "cloud serve"' || fail "the manual page lacks cloud serve"

# The completion completes commands, subcommands and options.
completes() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _varkun; echo "${COMPREPLY[*]}"' \
    _ "$root/usr/share/bash-completion/completions/varkun" "$@"
}
[ "$(completes varkun cloud se)" = serve ] || fail "completion of varkun cloud se: $(completes varkun cloud se)"
[ "$(completes varkun start --ti)" = --timeout ] || fail "completion of varkun start --ti"
[ "$(completes varkun --data /x au)" = autoplay ] || fail "completion after an option's value"

cd /
unset VARKUN_CONTENT VARKUN_CLOUD
export ASAN_OPTIONS=detect_leaks=0
program="$root/usr/bin/varkun"
"$program" --version | grep -qx "varkun $version" || fail "--version"
# The game plays from the installed content.
out=$("$program" autoplay --stages 1 --seed 1 --data "$work/data") || { echo "$out" >&2; fail "autoplay from / failed"; }
grep -q "summary: 1 stages won" <<<"$out" || { echo "$out" >&2; fail "autoplay did not win its stage"; }
# ... the installed content, not the sources': damaged, it is named in the refusal.
echo '{' > "$root/usr/share/varkun/melee.json"
if out=$("$program" autoplay --stages 1 --seed 1 --data "$work/data2" 2>&1); then fail "autoplay ran on damaged content"; fi
grep -q "content in $root/usr/share/varkun" <<<"$out" || { echo "$out" >&2; fail "the refusal does not name the installed content"; }
echo "the package installs into $root and runs from /"
