#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing,
# so a second run needs no network.
set -eu
packages=(cmake make g++ pkg-config zlib1g-dev libpng-dev libjpeg62-turbo-dev
          libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri
          googletest libgtest-dev libbenchmark-dev
          liblua5.4-dev   # the VM benchmark's reference interpreter, linked into bench_vm only
          xvfb xauth xdotool libx11-dev   # input tests: a private X display, its keys and the close request
          alsa-utils)     # its WAV files in /usr/share/sounds/alsa are sounds no one here made
if [ "${CI:-}" = "true" ] || [ "${MORVASEN_FUZZ:-}" = "1" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case $status in *" installed") ;; *) missing+=("$p") ;; esac
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive

# Another install (a second run of this script, an automatic update) holds the package
# manager's locks: wait for it rather than fail at once.
lock_wait=600
wait_for_package_manager() {
  local waited=0
  while pgrep -x 'apt-get|apt|dpkg|unattended-upgr' >/dev/null 2>&1; do
    [ $waited -eq 0 ] && echo "waiting for another package install to finish"
    [ $waited -ge $lock_wait ] && return 0
    sleep 2
    waited=$((waited + 2))
  done
}
apt_get() {
  local attempt
  for attempt in 1 2 3 4 5; do
    wait_for_package_manager
    $sudo apt-get -o DPkg::Lock::Timeout=$lock_wait "$@" && return 0
    sleep 5
  done
  return 1
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
