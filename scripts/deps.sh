#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Usage: scripts/deps.sh [build|test|bench|fuzz]...
# The optional ones only make the tool faster (ISA-L decodes gzip about three
# times as fast as zlib, which serves without it): failing to get them is a
# warning, not an error.
set -euo pipefail

want=()
optional=()
for goal in "${@:-build}"; do
  case "$goal" in
  build) want+=(cmake make g++ zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
               pybind11-dev python3-pybind11 python3-dev)
         optional+=(libisal-dev) ;;
  test) want+=(cmake make g++ zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libgtest-dev
               xz-utils gzip bzip2 zstd picosat python3
               pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest
               gcc pkg-config libasan8 libubsan1 libtsan2
               python3-setuptools python3-wheel python3-venv python3-pip
               python3-tqdm python3-distributed
               python3-matplotlib python3-pandas chromium)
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
apt_install() {
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
updated=no
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  updated=yes
  apt_install "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  echo "installing (optional): ${missing_optional[*]}"
  if ! { [ $updated = yes ] || "${sudo[@]}" apt-get update -qq; } ||
     ! apt_install "${missing_optional[@]}"; then
    echo "deps.sh: warning: could not install ${missing_optional[*]}; building without" >&2
  fi
fi
