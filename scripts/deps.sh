#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Usage: scripts/deps.sh [build|test|bench|fuzz]...
# The optional ones only make the tool faster (ISA-L decodes gzip about three
# times as fast as zlib, which serves without it): failing to get them is a
# warning, not an error. When another apt-get or dpkg holds the package locks,
# it waits for them (at most lock_timeout seconds), and says so once.
# DEPS_APT_LOCKS, a list of files, stands for apt's lock files (for the tests).
set -euo pipefail

want=()
optional=()
for goal in "${@:-build}"; do
  case "$goal" in
  build) want+=(cmake make g++ zlib1g-dev libbz2-dev liblzma-dev libzstd-dev nettle-dev
               pybind11-dev python3-pybind11 python3-dev)
         optional+=(libisal-dev) ;;
  test) want+=(cmake make g++ zlib1g-dev libbz2-dev liblzma-dev libzstd-dev nettle-dev
               libgtest-dev
               xz-utils gzip bzip2 zstd picosat python3
               pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest
               gcc pkg-config libasan8 libubsan1 libtsan2
               python3-setuptools python3-wheel python3-venv python3-pip
               python3-tqdm python3-distributed
               python3-matplotlib python3-pandas chromium cadical clang-format)
        optional+=(libisal-dev) ;;
  bench) want+=(minisat cadical xz-utils gzip python3 gcc python3-numpy) ;;
  fuzz) want+=(clang libclang-rt-14-dev) ;;
  *) echo "deps.sh: unknown goal '$goal'" >&2; exit 2 ;;
  esac
done

missing_of() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      echo "$pkg"
  done
}
mapfile -t missing < <(missing_of "${want[@]}" | sort -u)
mapfile -t missing_optional < <(missing_of "${optional[@]}" | sort -u)
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

lock_timeout=600
# dpkg's locks, and those of the package lists and archives that update and
# install take.
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
           /var/cache/apt/archives/lock)
if [ -n "${DEPS_APT_LOCKS:-}" ]; then read -r -a apt_locks <<<"$DEPS_APT_LOCKS"; fi

# Whether a process holds one of apt_locks: apt takes them as POSIX record
# locks, which /proc/locks lists by MAJOR:MINOR:INODE.
lock_held() {
  local lock inode
  for lock in "${apt_locks[@]}"; do
    inode=$(stat -c %i "$lock" 2>/dev/null) || continue
    awk -v inode="$inode" '{
          for (i = 1; i <= NF; i++)
            if ($i ~ /^[0-9a-f]+:[0-9a-f]+:[0-9]+$/ && split($i, id, ":") == 3 && id[3] == inode)
              held = 1
        } END { exit !held }' /proc/locks && return 0
  done
  return 1
}

said_waiting=no
say_waiting() {
  [ $said_waiting = yes ] && return
  echo "deps.sh: another apt-get or dpkg holds the package lock; waiting for it (at most $lock_timeout s)"
  said_waiting=yes
}

# apt-get, waiting for the dpkg lock where another process holds it.
apt_get() {
  if lock_held; then say_waiting; fi
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=$lock_timeout "$@"
}
# The lists lock that update takes is not one that DPkg::Lock::Timeout waits
# for in every apt: it is waited for here.
apt_update() {
  local waited=0
  while lock_held && [ $waited -lt $lock_timeout ]; do
    say_waiting
    sleep 1
    waited=$((waited + 1))
  done
  apt_get update -qq
}
apt_install() {
  apt_get install -y -qq --no-install-recommends "$@" >/dev/null
}
updated=no
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt_update
  updated=yes
  apt_install "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  echo "installing (optional): ${missing_optional[*]}"
  if ! { [ $updated = yes ] || apt_update; } ||
     ! apt_install "${missing_optional[@]}"; then
    echo "deps.sh: warning: could not install ${missing_optional[*]}; building without" >&2
  fi
fi
