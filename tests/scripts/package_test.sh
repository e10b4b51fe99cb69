#!/usr/bin/env bash
# The Debian package, made by CPack from the test build's own program (what
# scripts/package does from a Release build) and checked as Debian's tools
# check a package. One step per ctest test:
#   package_test.sh build BUILD_DIR WORK   makes WORK/medivane_*.deb and unpacks it into WORK/root
#   package_test.sh lintian WORK           lintian: no error, and no warning but those explained below
#   package_test.sh desktop WORK           desktop-file-validate: no error or warning
#   package_test.sh metainfo WORK          appstreamcli validate --no-net: no issue, even pedantic
#   package_test.sh contents WORK          what the package holds, its versions and its manual page
#   package_test.sh starts WORK            the unpacked program shows the sign-in window under Xvfb
set -euo pipefail
step=$1
work=${*: -1}
fail=0
check() {  # label, condition result (0 = ok)
  if [[ "$2" == 0 ]]; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi
}
deb() { find "$work" -maxdepth 1 -name 'medivane_*.deb' -print -quit; }

case "$step" in
build)
  build=$2
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
  [[ -n "$(deb)" ]] || { echo "no package made"; cat "$work/cpack.log"; exit 1; }
  dpkg-deb -x "$(deb)" "$work/root"
  dpkg-deb -e "$(deb)" "$work/control"
  echo "made $(deb)"
  ;;

lintian)
  # Warnings that stay, and why:
  #   initial-upload-closes-no-bugs: the first entry of the changelog closes
  #     no bug report in Debian's tracker; the project keeps its own.
  allowed='initial-upload-closes-no-bugs'
  out=$(lintian --display-level '>=warning' "$(deb)" 2>&1) || true
  echo "$out"
  errors=$(grep -c '^E: ' <<<"$out" || true)
  check "no lintian errors" "$([[ $errors == 0 ]]; echo $?)"
  unexplained=$(grep '^W: ' <<<"$out" | grep -Evw "$allowed" || true)
  [[ -n "$unexplained" ]] && echo "unexplained warnings:" && echo "$unexplained"
  check "no unexplained lintian warnings" "$([[ -z $unexplained ]]; echo $?)"
  ;;

desktop)
  entries=("$work"/root/usr/share/applications/*.desktop)
  out=$(desktop-file-validate "${entries[@]}" 2>&1) || fail=1
  echo "$out"
  check "desktop entry valid" "$([[ $fail == 0 ]] && ! grep -Eq 'error:|warning:' <<<"$out"; echo $?)"
  ;;

metainfo)
  files=("$work"/root/usr/share/metainfo/*.metainfo.xml)
  out=$(appstreamcli validate --no-net --pedantic "${files[@]}" 2>&1) || fail=1
  echo "$out"
  check "metainfo valid" "$([[ $fail == 0 ]] && ! grep -Eq '^[EWIP]: ' <<<"$out"; echo $?)"
  ;;

contents)
  root=$work/root
  id=org.medivane.workstation
  version=$(dpkg-deb -f "$(deb)" Version)
  upstream=${version%-*}
  check "file name names the version" "$([[ $(basename "$(deb)") == "medivane_${version}_amd64.deb" ]]; echo $?)"
  check "program stripped" "$(file -L "$root/usr/bin/medivane" | grep -q ', stripped'; echo $?)"
  for f in "applications/$id.desktop" "metainfo/$id.metainfo.xml" "icons/hicolor/scalable/apps/$id.svg" \
           doc/medivane/copyright doc/medivane/changelog.Debian.gz man/man1/medivane.1.gz; do
    check "holds /usr/share/$f" "$([[ -s $root/usr/share/$f ]]; echo $?)"
  done
  for size in 48 64 128 256; do
    check "icon ${size}x${size}" "$(file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" |
                                    grep -q "PNG image data, $size x $size"; echo $?)"
  done
  # Nothing outside /usr and no maintainer scripts: installing, upgrading or
  # removing the package never touches the users' databases.
  outside=$(dpkg-deb -c "$(deb)" | awk '{print $6}' | grep -Ev '^\./(usr(/.*)?)?$' || true)
  check "nothing outside /usr" "$([[ -z $outside ]]; echo $?)"
  scripts=$(find "$work/control" -mindepth 1 ! -name control ! -name md5sums -printf '%f\n')
  check "no maintainer scripts" "$([[ -z $scripts ]]; echo $?)"
  depends=$(dpkg-deb -f "$(deb)" Depends)
  for needed in libqt6widgets6 libsqlite3-0 libmicrohttpd12 libpq5 fonts-noto-color-emoji fonts-liberation; do
    check "depends on $needed" "$(grep -q "$needed" <<<"$depends"; echo $?)"
  done
  for optional in postgresql cups chromium; do
    check "does not depend on $optional" "$(! grep -Eq "(^|, )$optional( |,|$)" <<<"$depends"; echo $?)"
  done
  # One version everywhere: the program, the changelog's newest entry, the newest AppStream release.
  check "program's version" "$("$root/usr/bin/medivane" --version | head -1 | grep -qx "medivane $upstream"; echo $?)"
  check "changelog's version" "$(zcat "$root/usr/share/doc/medivane/changelog.Debian.gz" | head -1 |
                                 grep -q "^medivane ($version) "; echo $?)"
  check "metainfo's newest release" "$(grep -o '<release version="[^"]*"' "$root/usr/share/metainfo/$id.metainfo.xml" |
                                       head -1 | grep -q "\"$upstream\""; echo $?)"
  # The manual page documents every option and variable that --help names.
  manual=$(zcat "$root/usr/share/man/man1/medivane.1.gz" | sed 's/\\-/-/g')
  help=$("$root/usr/bin/medivane" --help)
  names=$(grep -oE -- '--[a-z-]+|\b[A-Z][A-Z_]{3,}\b' <<<"$help" | sort -u)
  check "--help names options and variables" "$([[ $(wc -l <<<"$names") -ge 9 ]]; echo $?)"
  for name in $names; do
    check "manual page documents $name" "$(grep -qF -- "$name" <<<"$manual"; echo $?)"
  done
  ;;

starts)
  root=$work/root
  run=$(mktemp -d)
  pids=()
  # shellcheck disable=SC2317  # called by the trap
  cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$run"; }
  trap cleanup EXIT
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run/display" 2>/dev/null &
  pids+=("$!")
  for _ in $(seq 200); do [[ -s $run/display ]] && break; sleep 0.1; done
  [[ -s $run/display ]] || { echo "Xvfb did not start"; exit 1; }
  display=":$(head -1 "$run/display")"
  env -u MEDIVANE_DB HOME="$run/home" XDG_DATA_HOME="$run/data" MEDIVANE_ADMIN_PASSWORD=pw \
      DISPLAY="$display" QT_QPA_PLATFORM=xcb "$root/usr/bin/medivane" >"$run/out" 2>"$run/err" &
  app=$!
  pids+=("$app")
  shown=1
  # Generous: a busy machine may take long to start it; the test ends once the window is up.
  for _ in $(seq 600); do
    kill -0 "$app" 2>/dev/null || break
    for id in $(xwininfo -display "$display" -root -tree | awk '/Secure Sign In/ {print $1}'); do
      xwininfo -display "$display" -id "$id" | grep -q IsViewable && shown=0
    done
    [[ $shown == 0 ]] && break
    sleep 0.1
  done
  check "the unpacked program shows the sign-in window" "$shown"
  check "it is still running there" "$(kill -0 "$app" 2>/dev/null; echo $?)"
  # Unpacked outside the system's folders, it keeps its database beside itself.
  check "database beside the unpacked program" "$([[ -f $root/usr/bin/medivane.db ]]; echo $?)"
  [[ $fail == 0 ]] || cat "$run/err"
  rm -f "$root"/usr/bin/medivane.db*
  ;;

*) echo "package_test.sh: unknown step $step" >&2; exit 2 ;;
esac
exit $fail
