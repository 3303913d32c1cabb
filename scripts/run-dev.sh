#!/usr/bin/env bash
# Starts TovikSynth on a development machine:
#
#   bash scripts/run-dev.sh <build dir> [TovikSynth arguments ...]
#
# Every system path the program uses ("/var/lock", "/usr/Zarn/firmware/",
# "/data", ...) is mapped below <repository>/run/system (or the folder that
# QUORVANE_SYSTEM_ROOT names), so nothing on the real system is read or
# written; power-off, reboot and mount are only recorded there. Without the
# instrument's devices the program uses emulated micro-controllers. Sound
# goes to ALSA's "default" device, or to the null sink when none can be
# opened; set TOVIKSYNTH_AUDIO ("alsa", "null", "wav")
# or TOVIKSYNTH_WAV_FILE to choose another sink.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: bash scripts/run-dev.sh <build dir> [TovikSynth arguments ...]" >&2
  exit 2
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$1"
shift
[[ "$build_dir" = /* ]] || build_dir="$PWD/$build_dir"
program="$build_dir/TovikSynth"
if [[ ! -x "$program" ]]; then
  echo "ERROR: $program not found; build it first (make build)" >&2
  exit 1
fi

# QUORVANE_SYSTEM_ROOT, when set, names another root (a test's sandbox).
root="${QUORVANE_SYSTEM_ROOT:-$repo/run/system}"
mkdir -p "$root/var/lock" \
         "$root/usr/Zarn/firmware" \
         "$root/data/Internal" "$root/data/External" \
         "$root/tmp" \
         "$root/boot" \
         "$root/etc" \
         "$root/Updater"

# The boot configuration in the instrument's form, the update's two boot
# lines present but inactive, so that a system update can be set up here;
# an existing one is left alone.
if [[ ! -e "$root/boot/config.txt" ]]; then
  printf '%s\n' 'dtoverlay=dwc2' '#initramfs scriptexecute.img' '#kernel="kernel.img"' > "$root/boot/config.txt"
fi

# A development data root starts with a test bank of the project's own
# (there is no factory sample data here); an existing one is left alone.
# TOVIKSYNTH_RUN_TEST_DATA=no leaves the data root as the caller laid it out
# (a test's).
if [[ "${TOVIKSYNTH_RUN_TEST_DATA:-yes}" != "no" ]]; then
  writer="$build_dir/SampleBankWriter"
  if [[ -x "$writer" ]]; then
    "$writer" "$root/data" --if-missing >/dev/null
  fi
  # The factory defaults the start-up performance is built from: one
  # instrument track playing that bank's "Sine A4"; existing ones are kept.
  defaults_writer="$build_dir/FactoryDefaultsWriter"
  if [[ -x "$defaults_writer" ]]; then
    "$defaults_writer" "$root/data" --if-missing >/dev/null
  fi
fi

export QUORVANE_SYSTEM_ROOT="$root"
# The emulated panel's control socket (a panel script, one step a line:
# `nc -U <socket>`) and the folder of the pictures it saves; an empty
# TOVIKSYNTH_PANEL_SOCKET serves none. With the instrument's own
# controllers the program serves no socket and says so.
if [[ "${TOVIKSYNTH_MCU:-}" != "hardware" ]]; then
  export TOVIKSYNTH_PANEL_SOCKET="${TOVIKSYNTH_PANEL_SOCKET-$root/panel.socket}"
  if [[ -n "$TOVIKSYNTH_PANEL_SOCKET" ]]; then
    export TOVIKSYNTH_PANEL_SCREENS="${TOVIKSYNTH_PANEL_SCREENS:-$root/screens}"
    mkdir -p "$TOVIKSYNTH_PANEL_SCREENS"
  fi
fi
# On standard error: the program's standard output starts with its own
# "started".
echo "System root: $QUORVANE_SYSTEM_ROOT" >&2
# TOVIKSYNTH_SUPERVISE=yes (what `make run` sets) starts the program through
# the development boot, build/TovikBoot: when the program ends with a
# recorded reboot (after a system update, say) it is started again, and an
# update it set up is installed first, as the instrument's recovery boot
# does (the version it reports is then the update's).
if [[ "${TOVIKSYNTH_SUPERVISE:-no}" == "yes" ]]; then
  boot="$build_dir/TovikBoot"
  if [[ ! -x "$boot" ]]; then
    echo "ERROR: $boot not found; build it first (make build)" >&2
    exit 1
  fi
  exec "$boot" "$program" "$@"
fi
exec "$program" "$@"
