# wine-env.sh: the Wine set-up shared by the Windows scripts (sourced, not run).
#
#   . scripts/wine-env.sh <windows-build-folder>
#
# Gives every Wine program of a run the same private, quiet prefix under the
# Windows build folder, never the user's ~/.wine:
#   WINEPREFIX        <windows-build-folder>/wineprefix, a 64-bit prefix
#   WINEDEBUG=-all    no Wine diagnostics mixed into the programs' output
#   WINEDLLOVERRIDES  no Mono or Gecko installer during the initialisation
#   DISPLAY           unset: console programs only, no window ever opens
# and defines
#   wine_prefix_init   initialises the prefix once (wineboot -i); a later call
#                      finds the marker file and returns at once.  Returns
#                      non-zero, with the log's tail on stderr, on failure.
#   wine_server_start  starts one persistent wineserver (wineserver -p) for the
#                      prefix, its output in a log file so that it holds no
#                      caller's pipe open; every Wine program of the run then
#                      attaches to it and starts in a fraction of a second.
#                      A server left over in the prefix by an interrupted run
#                      is ended first (the prefix is private to the build
#                      folder, so two runs on one folder are not supported).
#                      One throw-away program then brings up Wine's own
#                      services (about 2 s), which the server keeps for the
#                      whole run, so that no test pays for them.
#   wine_server_stop   ends that wineserver and whatever still runs in the
#                      prefix (wineserver -k); this touches no other prefix.
#
# The scripts start Windows programs with "setarch -R wine": with the
# randomised address-space layout, about one start in 6 000 finds the fixed
# address that Windows' shared user data page needs taken, and Wine ends at
# once with status 1 ("failed to map the shared user data", hidden by
# WINEDEBUG=-all); without randomisation that never happens.

if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "wine-env.sh: usage: . scripts/wine-env.sh <windows-build-folder>" >&2
  return 2
fi

korvo_win_build=$(cd "$1" && pwd)
export WINEPREFIX="$korvo_win_build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_prefix_init() {
  local marker="$WINEPREFIX/.korvo-initialised" log="$korvo_win_build/wineboot.log"
  [ -f "$marker" ] && return 0
  rm -rf "$WINEPREFIX"
  echo "wine-env: initialising the Wine prefix $WINEPREFIX (once)" >&2
  if ! wineboot -i </dev/null >"$log" 2>&1 || ! wineserver -w </dev/null >>"$log" 2>&1; then
    echo "wine-env: wineboot failed; the end of $log:" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  touch "$marker"
}

wine_server_start() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >>"$korvo_win_build/wineserver.log" 2>&1 || return 1
  setarch -R wine cmd /c exit 0 </dev/null >>"$korvo_win_build/wineserver.log" 2>&1
}

wine_server_stop() {
  wineserver -k </dev/null >>"$korvo_win_build/wineserver.log" 2>&1 || true
}
