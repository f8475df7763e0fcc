#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Usage: scripts/deps.sh [build|test|bench|fuzz]...
set -euo pipefail

want=()
for goal in "${@:-build}"; do
  case "$goal" in
  build) want+=(cmake make g++ zlib1g-dev libisal-dev libbz2-dev liblzma-dev) ;;
  test) want+=(cmake make g++ zlib1g-dev libisal-dev libbz2-dev liblzma-dev libgtest-dev
               xz-utils gzip bzip2 picosat python3) ;;
  bench) want+=(minisat cadical xz-utils gzip python3) ;;
  fuzz) want+=(clang libclang-rt-14-dev) ;;
  *) echo "deps.sh: unknown goal '$goal'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
