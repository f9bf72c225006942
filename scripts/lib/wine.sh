#!/usr/bin/env bash
# Shared by the scripts that run Windows programs under Wine. Source it, or run
# it as `wine.sh FUNCTION PREFIX` (CTest's fixtures do: wine_ready, wine_stop).
# Every prefix lives under build/wine/ of this checkout, never in ~/.wine.

NORVEX_ROOT=${NORVEX_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
# The settings of scripts/lib/wine.env. WINEDEBUG and WINEDLLOVERRIDES keep a
# value set by the caller (say WINEDEBUG=+loaddll, to see what a run loads).
while IFS= read -r line; do
  case $line in ''|'#'*) continue ;; esac
  name=${line%%=*}
  case $name in WINEDEBUG|WINEDLLOVERRIDES) [ -n "${!name+x}" ] && { export "${name?}"; continue; } ;; esac
  declare -g "$name=${line#*=}"
  [ "$name" = WINE64 ] || export "${name?}"
done <"$NORVEX_ROOT/scripts/lib/wine.env"
unset line name

# Boots the prefix $1 once, with the machine settings below; later calls return
# at once. Safe when several processes ask at the same moment.
wine_boot_prefix() {
  local prefix=$1
  [ -f "$prefix/.norvex-booted" ] && [ -f "$prefix/.norvex-settings" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.norvex-booted" ]; then
      rm -rf "$prefix"
      WINEPREFIX=$prefix "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
      WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1 || true
      touch "$prefix/.norvex-booted"
    fi
    if [ ! -f "$prefix/.norvex-settings" ]; then
      wine_machine_settings "$prefix"
      touch "$prefix/.norvex-settings"
    fi
  ) 9>"$prefix.lock"
}

# Wine runs every program with an elevated token that has a linked one, as an
# administrator's "run as administrator" console on Windows; norvex warns there
# unless the machine shares drive mappings between the two (EnableLinkedConnections).
# A Wine prefix has no second session, so it says it shares them; the tests of
# the warning remove the value in their own copy.
wine_machine_settings() {
  WINEPREFIX=$1 "$WINE64" reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Policies\System' \
    /v EnableLinkedConnections /t REG_DWORD /d 1 /f </dev/null >/dev/null 2>&1
  WINEPREFIX=$1 wineserver -w </dev/null >/dev/null 2>&1 || true
}

# Starts the prefix's server ahead of the runs, with every stream redirected
# (a server started by a run under a captured pipe keeps that pipe open).
wine_warm_up() {
  WINEPREFIX=$1 wineserver -p </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$1 "$WINE64" wineboot </dev/null >/dev/null 2>&1 || true
}

wine_stop() {
  WINEPREFIX=$1 wineserver -k </dev/null >/dev/null 2>&1 || true
}

# Booted, with its server running: what a series of runs in one prefix needs.
wine_ready() {
  wine_boot_prefix "$1"
  wine_warm_up "$1"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case ${1:-} in
    wine_boot_prefix | wine_warm_up | wine_ready | wine_stop) "$1" "${2:?usage: wine.sh FUNCTION PREFIX}" ;;
    *) echo "usage: wine.sh wine_boot_prefix|wine_warm_up|wine_ready|wine_stop PREFIX" >&2; exit 2 ;;
  esac
fi
