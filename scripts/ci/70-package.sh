#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package: made by scripts/package.sh in a fresh build folder (lintian must
# find no error), its file list compared with the expected one, installed with apt-get,
# used from the installed files only (the tool, the library's output digest against a
# build with the project's own flags, the exported names, Ardour's VST 2 and VST 3
# scanners, lv2ls and lv2apply, Qtractor's CLAP scanner, pkg-config and the consumer
# project on the CMake package), then removed and purged: no file of it may stay behind.
# Installing needs root: not root, the stage installs and removes through sudo (at a
# terminal sudo may ask for a password); where sudo cannot run, the stage says so and
# counts as skipped. The package is purged however the stage ends, so the machine is
# left as it was.
source "$(dirname "$0")/common.sh"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || hg_skip "installing the package needs root, and sudo is not installed"
  if ! sudo -n true 2>/dev/null; then
    (: </dev/tty) 2>/dev/null ||
      hg_skip "installing the package needs root, and sudo needs a password with no terminal to ask for it"
    echo "70-package: sudo asks for your password to install and remove the package"
    sudo -v || hg_skip "installing the package needs root, and sudo refused"
  fi
  as_root=(sudo)
fi
if dpkg-query -W -f='${Status}' harrowgleam 2>/dev/null | grep -q "ok installed"; then
  hg_skip "a harrowgleam package is installed already; this stage would replace and then remove it (apt-get purge harrowgleam first to run it)"
fi
bash scripts/setup.sh package hosts python

build=build/ci-package
work=$(mktemp -d)
apt_opts=(-y -qq -o DPkg::Lock::Timeout=600)
# apt-get quietly: its log is shown when it fails.
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; return 1; }
  grep -E '^(Unpacking|Setting up|Removing|Purging)' "$work/apt.log" || true
}
installed=0
cleanup() {
  if [ "$installed" -eq 1 ] && dpkg-query -W harrowgleam >/dev/null 2>&1; then
    echo "--- purging the package left installed"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_opts[@]}" harrowgleam >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "70-package: failed at line $LINENO: $BASH_COMMAND"' ERR

# Every path of the machine that bears the package's name, and what the plug-in folders
# hold: compared before the install and after the purge.
traces() {
  { find /usr /etc /opt /var/lib/dpkg -xdev -iname '*harrowgleam*' 2>/dev/null || true
    for d in /usr/lib/vst /usr/lib/lv2 /usr/lib/clap /usr/lib/vst3; do
      if [ -d "$d" ]; then find "$d" -maxdepth 1; fi
    done; } | sort
}

echo "--- making the package"
bash scripts/package.sh "$build"
debs=("$build"/harrowgleam_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one package in $build, found: ${debs[*]}"; exit 1; }
deb=$(realpath "${debs[0]}")

echo "--- file list"
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=/usr/lib/$ma
expected=(
  /usr/bin/harrowgleam
  /usr/include/harrowgleam.h
  /usr/lib/vst/harrowgleam.so
  "$lib/harrowgleam.so"
  "$lib/harrowgleam.so.1"
  "$lib/cmake/Harrowgleam/HarrowgleamConfig.cmake"
  "$lib/cmake/Harrowgleam/HarrowgleamConfigVersion.cmake"
  "$lib/cmake/Harrowgleam/HarrowgleamTargets-release.cmake"
  "$lib/cmake/Harrowgleam/HarrowgleamTargets.cmake"
  "$lib/pkgconfig/harrowgleam.pc"
  /usr/share/doc/harrowgleam/README.md
  /usr/share/doc/harrowgleam/changelog.gz
  /usr/share/doc/harrowgleam/copyright
)
# The parts some trees do not build yet: expected where the build has them.
targets=$(cmake --build "$build" --target help)
has_lv2=0
if grep -qw harrowgleam_lv2 <<<"$targets"; then
  has_lv2=1
  expected+=(/usr/lib/lv2/harrowgleam.lv2/manifest.ttl /usr/lib/lv2/harrowgleam.lv2/harrowgleam.ttl
    /usr/lib/lv2/harrowgleam.lv2/harrowgleam-lv2.so)
fi
has_clap=0
if grep -qw harrowgleam_clap <<<"$targets"; then
  has_clap=1
  expected+=(/usr/lib/clap/harrowgleam.clap)
fi
has_vst3=0
if grep -qw harrowgleam_vst3 <<<"$targets"; then
  has_vst3=1
  expected+=(/usr/lib/vst3/harrowgleam.vst3/Contents/x86_64-linux/harrowgleam.so
    /usr/lib/vst3/harrowgleam.vst3/Contents/Resources/moduleinfo.json)
fi
[ -f cli/harrowgleam.1 ] && expected+=(/usr/share/man/man1/harrowgleam.1.gz)
has_python=0
if grep -qw harrowgleam_python <<<"$targets"; then
  has_python=1
  py=/usr/lib/python3/dist-packages/harrowgleam
  extension="$py/_core$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
  expected+=(/usr/bin/harrowgleam-dask "$py/__init__.py" "$py/batch.py" "$extension")
fi
# Files and links; folders follow from them.
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/contents"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
if ! diff -u "$work/expected" "$work/contents"; then
  echo "the package's files differ from the expected ones (- expected, + in the package)"
  exit 1
fi
echo "$(wc -l <"$work/contents") files as expected"
dpkg-deb --field "$deb" Package Version Architecture Section Depends

# The digest program of the tests and a library built with the project's own flags only:
# the packaged library, built with Debian's hardening flags, must give the same output.
echo "--- reference build for the output digest"
ref=build/ci-package-reference
rm -rf "$ref"
cmake -S . -B "$ref" -DCMAKE_BUILD_TYPE=Release -DHG_BUILD_BENCH=OFF -DHG_BUILD_CLI=OFF >/dev/null
cmake --build "$ref" -j"$HG_JOBS" --target hg_digest >/dev/null
digest="$HG_ROOT/$ref/tests/windows/hg_digest"
reference_digest=$("$digest" "$HG_ROOT/$ref/module/harrowgleam.so")

echo "--- installing"
traces >"$work/traces-before"
installed=1
apt_get install "$deb"
dpkg-query -L harrowgleam | sort >"$work/installed"

# From here on only installed files: a scratch folder, a clean environment, no build tree.
cd "$work"
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME"
unset LV2_PATH VST_PATH LXVST_PATH CLAP_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH

echo "--- the tool"
[ "$(command -v harrowgleam)" = /usr/bin/harrowgleam ] || { echo "harrowgleam is not /usr/bin/harrowgleam"; exit 1; }
harrowgleam --version
harrowgleam demo demo >/dev/null
harrowgleam limit demo/demo-input.wav limited.wav --gain 3 --ceiling -3
# A file limited at a -3 dB ceiling peaks there, by ffmpeg's measure (0.1 dB steps).
check_peak() {
  local peak
  peak=$(ffmpeg -hide_banner -nostats -i "$1" -af volumedetect -f null - 2>&1 |
    sed -n 's/.*max_volume: \(-\?[0-9.]*\) dB.*/\1/p')
  echo "$1: peak $peak dB by ffmpeg"
  awk -v p="$peak" 'BEGIN { exit !(p != "" && p <= -3.0 && p > -6.0) }' ||
    { echo "$1 does not peak at the -3 dB ceiling"; exit 1; }
}
check_peak limited.wav
if [ -f "$HG_ROOT/cli/harrowgleam.1" ]; then
  zcat /usr/share/man/man1/harrowgleam.1.gz | grep -q '^\.TH' || { echo "the manual page is no man page"; exit 1; }
fi

echo "--- output digest of the installed library"
installed_digest=$("$digest" /usr/lib/vst/harrowgleam.so)
echo "$installed_digest"
[ "$installed_digest" = "$reference_digest" ] ||
  { echo "the packaged library's output differs from the reference build's:"; echo "$reference_digest"; exit 1; }

echo "--- exported names of the installed binaries"
exports() { cmake -DLIB="$1" ${2:+"-DEXPECTED=$2"} -P "$HG_ROOT/tests/capi/check_exports.cmake"; }
exports "$lib/harrowgleam.so.1"
[ "$has_lv2" -eq 1 ] && exports /usr/lib/lv2/harrowgleam.lv2/harrowgleam-lv2.so lv2_descriptor
[ "$has_clap" -eq 1 ] && exports /usr/lib/clap/harrowgleam.clap clap_entry
[ "$has_vst3" -eq 1 ] && exports /usr/lib/vst3/harrowgleam.vst3/Contents/x86_64-linux/harrowgleam.so \
  "GetPluginFactory;ModuleEntry;ModuleExit"
[ "$has_python" -eq 1 ] && exports "$extension" PyInit__core

echo "--- Ardour's VST 2 scanner on /usr/lib/vst/harrowgleam.so"
cmake -DPLUGIN=/usr/lib/vst/harrowgleam.so -DWORK="$work/ardour" -DIN_PLACE=ON \
  -P "$HG_ROOT/tests/vst/ArdourScan.cmake" >ardour.log 2>&1 || { cat ardour.log; exit 1; }
echo "the scanner found the effect: $(grep -o 'name="[^"]*"' ardour.log | head -1)"

if [ "$has_vst3" -eq 1 ]; then
  echo "--- Ardour's VST 3 scanner on /usr/lib/vst3/harrowgleam.vst3"
  cmake -DBUNDLE=/usr/lib/vst3/harrowgleam.vst3 -DWORK="$work/ardour-vst3" \
    -P "$HG_ROOT/tests/vst3/ArdourScan.cmake" >ardour-vst3.log 2>&1 || { cat ardour-vst3.log; exit 1; }
  echo "the scanner found the plug-in: $(grep -o 'category="[^"]*"' ardour-vst3.log | head -1)"
fi

if [ "$has_lv2" -eq 1 ]; then
  echo "--- lv2ls"
  lv2ls >lv2ls.txt
  grep -o '^<[^>]*>' /usr/lib/lv2/harrowgleam.lv2/manifest.ttl | tr -d '<>' | sort >lv2-uris
  [ -s lv2-uris ] || { echo "no plug-in in the installed manifest"; exit 1; }
  while read -r uri; do
    grep -qxF "$uri" lv2ls.txt || { echo "lv2ls does not list $uri"; exit 1; }
    echo "lv2ls lists $uri"
  done <lv2-uris
  echo "--- lv2apply"
  stereo=$(grep -m1 stereo lv2-uris || head -n1 lv2-uris)
  lv2apply -i demo/demo-input.wav -o lv2.wav -c out_ceiling -3 "$stereo"
  check_peak lv2.wav
fi

if [ "$has_clap" -eq 1 ] && [ -f "$HG_ROOT/tests/clap/QtractorScan.cmake" ]; then
  echo "--- Qtractor's plug-in scanner on /usr/lib/clap/harrowgleam.clap"
  cmake -DPLUGIN=/usr/lib/clap/harrowgleam.clap -DWORK="$work/qtractor" \
    -P "$HG_ROOT/tests/clap/QtractorScan.cmake" >qtractor.log 2>&1 || { cat qtractor.log; exit 1; }
  grep -o 'CLAP|[^|]*|[0-9]*:[0-9]*' qtractor.log
fi

if [ "$has_python" -eq 1 ]; then
  echo "--- the Python package and harrowgleam-dask"
  # limit() on the demo's samples equals the tool's output (and in the true-peak mode its
  # --true-peak output); the command limits the folder
  # on a local cluster into the same bytes as the tool.
  harrowgleam limit demo/demo-input.wav demo-float.wav --format wav,float --quiet
  harrowgleam limit demo/demo-input.wav demo-tp.wav --format wav,float --quiet --true-peak --ceiling -1
  /usr/bin/python3 - <<'PYTHON'
import struct, sys, numpy as np, harrowgleam
assert harrowgleam.__file__.startswith("/usr/lib/python3/dist-packages/"), harrowgleam.__file__
def samples(path):
    blob = open(path, "rb").read()
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        if tag == b"fmt ": fmt = struct.unpack("<HHIIHH", blob[pos + 8:pos + 24])
        if tag == b"data": data = blob[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    assert fmt[5] == 32, fmt
    return np.frombuffer(data, "<f4").reshape(-1, fmt[1]), fmt[2]
x, rate = samples("demo/demo-input.wav")
y, _ = samples("demo-float.wav")
same = np.array_equal(harrowgleam.limit(x.copy(), rate, layout="frames-first").view(np.uint32), y.view(np.uint32))
print("limit() equals the tool's output:", same)
tp, _ = samples("demo-tp.wav")
same_tp = np.array_equal(harrowgleam.limit(x.copy(), rate, ceiling_db=-1.0, layout="frames-first",
                                           true_peak=True).view(np.uint32), tp.view(np.uint32))
print("limit(true_peak=True) equals the tool's --true-peak output:", same_tp)
sys.exit(0 if same and same_tp else 1)
PYTHON
  mkdir folder && cp demo/demo-input.wav folder/a.wav && cp demo/demo-input.wav folder/b.wav
  harrowgleam-dask folder -o by-dask --workers 2 --gain 3 --ceiling -3 --quiet
  harrowgleam limit folder -o by-tool --gain 3 --ceiling -3 --quiet
  cmp by-dask/a.wav by-tool/a.wav && cmp by-dask/b.wav by-tool/b.wav
  echo "harrowgleam-dask wrote the tool's bytes"
fi

echo "--- pkg-config"
flags=$(pkg-config --cflags --libs harrowgleam)
echo "pkg-config --cflags --libs harrowgleam: $flags"
[[ " $flags " == *" -l:harrowgleam.so "* ]] || { echo "pkg-config does not link the library"; exit 1; }
cc "$HG_ROOT/examples/host.c" $flags -lm -o host-pkgconfig
./host-pkgconfig

echo "--- the consumer project on the installed CMake package"
cmake -S "$HG_ROOT/tests/consumer/project" -B consumer >/dev/null
grep -q "Harrowgleam_DIR:PATH=$lib/cmake/Harrowgleam" consumer/CMakeCache.txt ||
  { echo "find_package did not find the installed package"; grep Harrowgleam_DIR consumer/CMakeCache.txt; exit 1; }
cmake --build consumer >/dev/null
./consumer/consumer

cd "$HG_ROOT"
echo "--- removing"
apt_get remove harrowgleam
left=()
while read -r f; do
  [ -d "$f" ] && continue           # folders shared with other packages stay
  if [ -e "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
done <"$work/installed"
[ ${#left[@]} -eq 0 ] || { echo "left after apt-get remove: ${left[*]}"; exit 1; }
echo "--- purging"
apt_get purge harrowgleam
installed=0
if dpkg-query -W -f='${Status}' harrowgleam 2>/dev/null | grep -qv "not-installed"; then
  echo "dpkg still knows the package: $(dpkg-query -W -f='${Status}' harrowgleam)"
  exit 1
fi
traces >"$work/traces-after"
if ! diff -u "$work/traces-before" "$work/traces-after"; then
  echo "the purge left traces of the package (+ lines)"
  exit 1
fi
echo "removed and purged: nothing of the package is left"
