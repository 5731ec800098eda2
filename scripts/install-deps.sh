#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Idempotent: apt runs only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config make
  # a faster linker for the large instrumented test programs
  lld
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev tmux
  # libraries
  libcurl4-openssl-dev libssl-dev ca-certificates
  nlohmann-json3-dev libtomlplusplus-dev libcli11-dev libtermkey-dev libunibilium-dev
  libsqlite3-dev uuid-dev libhowardhinnant-date-dev tzdata libfmt-dev
  libwslay-dev libutf8proc-dev
  # gzip answers of the test web server
  zlib1g-dev
  # credential store (Secret Service) and a headless keyring for tests
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  # fuzzing
  clang libclang-rt-14-dev
  # network-drop tests: a packet filter in the test's own network namespace
  nftables
)

# One dpkg-query for the whole list: `make run` calls this every time.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
  awk '$1 == "ii" { printf "%s ", $2 }' || true)"
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
