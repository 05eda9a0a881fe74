#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands on a brand-new Debian 12, as a new user meets them: builds a
# minimal Debian 12 root with debootstrap (from deb.debian.org, the only network it uses;
# only git, ca-certificates and sudo in it), clones this repository's HEAD into it for
# root and for a user with password-less sudo, and runs the commands as root without a
# terminal (as CI does) and as that user at a pseudo-terminal (script(1)) that never
# answers, so a question that waits for an answer fails the run instead of passing.
#   bash scripts/fresh-debian.sh [--demo] [--tests] [--keep]
#     --demo   bash scripts/demo.sh, with checks of what it printed and wrote
#     --tests  bash scripts/test.sh (HG_FRESH_STAGES, e.g. "10-plain", chooses its stages;
#              empty or unset: all of them)
#     --keep   leave the root in place for a look inside (it is removed otherwise; the
#              logs of every step stay in the working folder)
#   Neither --demo nor --tests: both.
# Before the first install it also checks two things a new machine meets: a user whose
# sudo needs a password, without a terminal, gets one clear line; and an install waits,
# and says so, while another process holds apt's locks (as unattended-upgrades does).
# Each command's time, the packages it installed, their download and installed sizes and
# the size of the builds are printed at the end. Needs root (debootstrap, chroot, mount).
# HG_FRESH_DIR is the working folder (default build/fresh-debian), HG_FRESH_ORDER the
# order of the two accounts ("user root", the default, or "root user"), HG_JOBS the jobs,
# HG_FRESH_MIRROR and HG_FRESH_SECURITY other archives (a local mirror, say).
# Exit status: 0 when every command did what the README says, 1 when one did not, 75 when
# the network to deb.debian.org failed (the line before says where), 2 for a bad call.
set -euo pipefail
HG_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$HG_ROOT"

mirror="${HG_FRESH_MIRROR:-http://deb.debian.org/debian}"
security="${HG_FRESH_SECURITY:-http://deb.debian.org/debian-security}"
work="${HG_FRESH_DIR:-$HG_ROOT/build/fresh-debian}"
root="$work/root"
jobs="${HG_JOBS:-$(nproc)}"
order="${HG_FRESH_ORDER:-user root}"
user=hg
run_demo=0 run_tests=0 keep=0
for arg in "$@"; do
  case "$arg" in
    --demo) run_demo=1 ;;
    --tests) run_tests=1 ;;
    --keep) keep=1 ;;
    *) echo "fresh-debian.sh: unknown argument '$arg' (--demo, --tests, --keep)" >&2; exit 2 ;;
  esac
done
[ $run_demo -eq 1 ] || [ $run_tests -eq 1 ] || { run_demo=1; run_tests=1; }
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian.sh: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-debian.sh: debootstrap is not installed (bash scripts/setup.sh fresh)" >&2; exit 2; }
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "fresh-debian: note: the root gets the committed HEAD; uncommitted changes are not in it"

# The lines apt-get and debootstrap write when the network, not the project, failed.
network_faults='Failed to fetch|Failed getting|Temporary failure resolving|Could not resolve|Could not connect|Unable to connect|Connection timed out|Connection refused|Connection failed|Network is unreachable|No route to host|Hash Sum mismatch|Couldn.t download|Unable to fetch some archives|Error reading from server'
# Ends the run for a failed step whose log is $1: 75 when the log shows a network fault.
fail() {
  local log=$1
  shift
  local net
  net=$(grep -E -m1 "$network_faults" "$log" 2>/dev/null || true)
  if [ -n "$net" ]; then
    echo "fresh-debian: the network to the archive ($mirror) failed, not the project: $net"
    exit 75
  fi
  echo "fresh-debian: FAILED: $*"
  exit 1
}

# --- the root, its mounts, and their removal whatever happens
mounted=()
fifo="$work/no-answer"
cleanup() {
  local status=$?
  set +e
  # Processes the runs left inside the root (a Wine server, a Jack server): ours, ended.
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/root" 2>/dev/null)" in
      "$root" | "$root"/*) kill -KILL "${p#/proc/}" 2>/dev/null ;;
    esac
  done
  # Every mount below the root, the deepest first (a run inside may have made its own).
  local m
  awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r | while read -r m; do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
  if [ "$keep" -eq 1 ]; then
    echo "fresh-debian: kept $root (remove it with: rm -rf --one-file-system $root)"
  elif grep -q " $root/" /proc/mounts; then
    echo "fresh-debian: $root still has mounts; not removing it"
  elif [ -d "$root" ]; then
    rm -rf --one-file-system "$root"
  fi
  rm -f "$fifo"
  exit "$status"
}
trap cleanup EXIT
# A run ended from outside (CI's time limit, Ctrl-C) still unmounts and removes the root.
trap 'exit 143' TERM INT HUP
mount_in() {  # mount_in TYPE-OR-BIND SOURCE TARGET OPTIONS
  [ -e "$root/$3" ] || mkdir -p "$root/$3"
  if [ "$1" = bind ]; then
    mount --bind "$2" "$root/$3"
  else
    mount -t "$1" -o "$4" "$2" "$root/$3"
  fi
  mounted+=("$root/$3")
}

if grep -q " $work/" /proc/mounts; then
  echo "fresh-debian: $work has mounts of an earlier run; unmount them first" >&2
  exit 2
fi
rm -rf --one-file-system "$work"
mkdir -p "$work"
log="$work/debootstrap.log"
echo "--- debootstrap: a minimal Debian 12 with git, ca-certificates and sudo ($mirror)"
start=$SECONDS
ok=0
for attempt in 1 2; do
  if debootstrap --variant=minbase --include=git,ca-certificates,sudo bookworm "$root" "$mirror" \
       >"$log" 2>&1; then
    ok=1
    break
  fi
  # debootstrap leaves /proc mounted when it fails late.
  umount "$root/proc" 2>/dev/null || true
  grep -E -q "$network_faults" "$log" && [ $attempt -eq 1 ] || break
  echo "fresh-debian: debootstrap met a network fault; trying once more in 10 s"
  rm -rf --one-file-system "$root"
  sleep 10
done
if [ $ok -eq 0 ]; then
  tail -n 20 "$log"
  fail "$log" "debootstrap did not make the root"
fi
echo "debootstrap: $((SECONDS - start)) s, $(chroot "$root" dpkg-query -W | wc -l) packages"

cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
echo 'Acquire::Retries "5";' >"$root/etc/apt/apt.conf.d/80retries"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The root shares this machine's host name, which sudo looks up.
printf '127.0.0.1 localhost %s\n::1 localhost ip6-localhost\n' "$(hostname)" >"$root/etc/hosts"
mount_in proc proc proc nosuid,nodev,noexec
mount_in sysfs sysfs sys ro,nosuid,nodev,noexec
mount_in devpts devpts dev/pts newinstance,ptmxmode=0666,mode=0620,gid=5
mount_in bind "$root/dev/pts/ptmx" dev/ptmx
mount_in tmpfs tmpfs dev/shm nosuid,nodev,mode=1777
mount_in tmpfs tmpfs run nosuid,nodev,mode=0755

# The accounts: root, the user with password-less sudo, and one whose sudo asks a password.
chroot "$root" useradd -m -s /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chroot "$root" useradd -m -s /bin/bash locked
echo 'locked:a-password-nobody-types' | chroot "$root" chpasswd
echo "locked ALL=(ALL) ALL" >"$root/etc/sudoers.d/locked"
chmod 0440 "$root/etc/sudoers.d/$user" "$root/etc/sudoers.d/locked"

# One clone of HEAD per account, made inside the root by that account.
git bundle create -q "$root/tmp/harrowgleam.bundle" HEAD
chmod 0644 "$root/tmp/harrowgleam.bundle"
chroot "$root" git -c advice.detachedHead=false clone -q /tmp/harrowgleam.bundle /root/harrowgleam
chroot "$root" runuser -u "$user" -- git -c advice.detachedHead=false clone -q /tmp/harrowgleam.bundle "/home/$user/harrowgleam"
echo "cloned $(git rev-parse --short HEAD) for root and for $user"

path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
base_env=(LANG=C.UTF-8 PATH="$path" HG_JOBS="$jobs")
[ -n "${CI:-}" ] && base_env+=(CI="$CI")
# A terminal that never answers: script(1) reads a FIFO that this script holds open.
mkfifo "$fifo"
exec {no_answer}<>"$fifo"

# run ACCOUNT LIMIT LOG COMMAND: the command in the account's clone, root without a
# terminal, the user at a pseudo-terminal, within LIMIT seconds; its output into LOG.
run() {
  local account=$1 limit=$2 log=$3 command=$4 status=0
  if [ "$account" = root ]; then
    timeout --kill-after=30 "$limit" setsid -w chroot "$root" /usr/bin/env -i "${base_env[@]}" \
      HOME=/root USER=root LOGNAME=root bash -c "cd ~/harrowgleam && $command" \
      </dev/null >"$log" 2>&1 || status=$?
  else
    timeout --kill-after=30 "$limit" setsid -w chroot "$root" /usr/bin/env -i "${base_env[@]}" \
      runuser -u "$account" -- env HOME="/home/$account" USER="$account" LOGNAME="$account" \
      SHELL=/bin/bash TERM=xterm script -qefc "cd ~/harrowgleam && $command" /dev/null \
      <"$fifo" >"$log" 2>&1 || status=$?
    sed -i 's/\r$//' "$log"   # the terminal's line ends
  fi
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "timed out after $limit s (waiting at a question?); its last lines:" >>"$log"
  fi
  return "$status"
}
home_of() { if [ "$1" = root ]; then echo /root; else echo "/home/$1"; fi; }
# What the account's home and the temporary folder hold (the clone aside).
leftovers() {
  { (cd "$root$(home_of "$1")" && find . -mindepth 1 -maxdepth 2 -not -path './harrowgleam*' | sed "s|^\.|~|")
    (cd "$root/tmp" && find . -mindepth 1 -maxdepth 1 -not -name harrowgleam.bundle | sed 's|^\.|/tmp|'); } | sort
}

# The figures of each command: time, packages, sizes.
figures=()
packages_now() { chroot "$root" dpkg-query -W -f='${db:Status-Abbrev} ${Installed-Size}\n' | awk '$1 == "ii" { n++; k += $2 } END { print n, k }'; }
downloaded() { find "$root/var/cache/apt/archives" -name '*.deb' -printf '%s\n' | awk '{ b += $1 } END { print b + 0 }'; }
measure() {  # measure LABEL ACCOUNT LOG COMMAND...: runs, then records the figures
  local label=$1 account=$2 log=$3
  shift 3
  local before_n before_k before_b after_n after_k after_b t0 status=0 builds
  read -r before_n before_k < <(packages_now)
  before_b=$(downloaded)
  t0=$SECONDS
  "$@" || status=$?
  read -r after_n after_k < <(packages_now)
  after_b=$(downloaded)
  builds=$(du -sm "$root$(home_of "$account")/harrowgleam/build" 2>/dev/null | cut -f1 || echo 0)
  figures+=("$(printf '%-28s %6d s %5d packages %6d MB download %6d MB installed %6s MB of builds' \
    "$label" $((SECONDS - t0)) $((after_n - before_n)) $(((after_b - before_b) / 1000000)) \
    $(((after_k - before_k) / 1000)) "${builds:-0}")")
  return "$status"
}

echo "--- sudo with a password, no terminal: one clear line"
cp scripts/setup.sh "$root/tmp/setup.sh"
chmod 0644 "$root/tmp/setup.sh"
log="$work/locked.log"
status=0
setsid -w chroot "$root" /usr/bin/env -i "${base_env[@]}" runuser -u locked -- \
  env HOME=/home/locked bash /tmp/setup.sh base </dev/null >"$log" 2>&1 || status=$?
cat "$log"
[ "$status" -ne 0 ] || fail "$log" "setup.sh passed although sudo needs a password"
grep -q "sudo needs a password and there is no terminal" "$log" ||
  fail "$log" "setup.sh did not say that sudo needs a password"
chroot "$root" dpkg-query -W cmake >/dev/null 2>&1 && fail "$log" "something was installed"

# The first command that installs meets apt's locks held for 20 s (the lists' for 10),
# as by unattended-upgrades on a freshly booted machine.
hold_locks() {
  cat >"$root/tmp/hold-locks.pl" <<'EOF'
use Fcntl;
my @held;
for my $path ("/var/lib/dpkg/lock-frontend", "/var/lib/apt/lists/lock") {
  sysopen(my $f, $path, O_RDWR | O_CREAT) or die "open $path: $!";
  my $lock = pack("s s x4 q q l x4", F_WRLCK, 0, 0, 0, 0);  # struct flock, x86_64
  fcntl($f, F_SETLK, $lock) or die "lock $path: $!";
  push @held, $f;
}
$| = 1;
print "held\n";
sleep 10;
close $held[1];
sleep 10;
EOF
  chroot "$root" perl /tmp/hold-locks.pl >"$work/hold.log" 2>&1 &
  for _ in $(seq 50); do grep -q held "$work/hold.log" 2>/dev/null && return 0; sleep 0.1; done
  echo "fresh-debian: could not hold apt's locks: $(cat "$work/hold.log")"
  exit 1
}

status=0
first=1
if [ $run_demo -eq 1 ]; then
  for account in $order; do
    [ "$account" = user ] && account=$user
    echo "--- demo as $account ($([ "$account" = root ] && echo "no terminal" || echo "at a pseudo-terminal"))"
    log="$work/demo-$account.log"
    [ $first -eq 1 ] && hold_locks
    if ! measure "demo.sh as $account" "$account" "$log" run "$account" 1800 "$log" "bash scripts/demo.sh"; then
      tail -n 40 "$log"
      fail "$log" "demo.sh as $account"
    fi
    home=$(home_of "$account")
    tail -n 3 "$log"
    grep -q "Open $home/harrowgleam/demo/demo-plot.svg in a browser" "$log" ||
      fail "$log" "demo.sh as $account did not print the plot's full path"
    for f in demo-input.wav demo-output.wav demo-plot.svg; do
      [ -s "$root$home/harrowgleam/demo/$f" ] || fail "$log" "demo.sh as $account did not write demo/$f"
    done
    if [ $first -eq 1 ]; then
      grep -q "waiting up to .* for apt's lock" "$log" ||
        fail "$log" "setup.sh did not say that it waits for apt's lock"
      grep "waiting up to" "$log" | head -n 1
      first=0
    fi
    echo "demo as $account: as the README says"
  done
fi

tests_failed=()
if [ $run_tests -eq 1 ]; then
  stages="${HG_FRESH_STAGES:-}"
  for account in $order; do
    [ "$account" = user ] && account=$user
    echo "--- tests as $account${stages:+ (stages $stages)} ($([ "$account" = root ] && echo "no terminal" || echo "at a pseudo-terminal"))"
    log="$work/tests-$account.log"
    leftovers "$account" >"$work/before-$account"
    [ $first -eq 1 ] && { hold_locks; }
    # A failed run is reported and the other account still runs: both results count.
    if ! measure "test.sh as $account" "$account" "$log" \
         run "$account" 9000 "$log" "HG_STAGES='$stages' bash scripts/test.sh"; then
      grep -E '^=== stage .* (passed|skipped|FAILED)|^stages:' "$log" || true
      grep -E -B2 -A30 'FAILED|Error|error:' "$log" | tail -n 60
      net=$(grep -E -m1 "$network_faults" "$log" || true)
      [ -z "$net" ] || echo "fresh-debian: the network to the archive ($mirror) failed: $net"
      tests_failed+=("$account")
      first=0
      continue
    fi
    grep -E '^=== stage .* (passed|skipped|FAILED)' "$log" || true
    closing=$(grep -E '^stages: [0-9]+ passed, 0 failed, [0-9]+ skipped$' "$log" | tail -n 1 || true)
    [ -n "$closing" ] || fail "$log" "test.sh as $account printed no closing line of a passing run"
    echo "$closing"
    if grep -q 'stage 70-package skipped' "$log"; then
      fail "$log" "the package stage was skipped as $account, who may use sudo"
    fi
    leftovers "$account" >"$work/after-$account"
    if ! diff "$work/before-$account" "$work/after-$account" >"$work/left-$account"; then
      echo "left in the home or temporary folder by test.sh as $account:"
      grep '^>' "$work/left-$account" || true
      grep -q '^>' "$work/left-$account" && fail "$log" "test.sh as $account left files outside the build folder"
    fi
    first=0
    echo "tests as $account: as the README says"
  done
fi

echo "--- figures (this machine: $(nproc) cores, HG_JOBS=$jobs)"
printf '%s\n' "${figures[@]}"
if [ ${#tests_failed[@]} -gt 0 ]; then
  for account in "${tests_failed[@]}"; do
    # A network fault in the only failed runs makes the whole result a network fault.
    grep -E -q "$network_faults" "$work/tests-$account.log" || fail "$work/tests-$account.log" "test.sh as ${tests_failed[*]}"
  done
  fail "$work/tests-${tests_failed[0]}.log" "test.sh as ${tests_failed[*]}"
fi
