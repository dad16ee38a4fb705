# Sourced by the measuring scripts: start_virtual_screen NAME [WxH] starts
# Xvfb (1024x768x24 unless told, so the show's window opens at 640x480; on
# 1920x1080 it opens at 1280x960) on the first display
# from :60 to :99 that nobody uses and that answers, and sets `display` to
# its name and `xvfb_pid` to its process; with none, it says so as NAME and
# ends the script.
start_virtual_screen() {
  display=""
  xvfb_pid=""
  local number size="${2:-1024x768}"
  for number in $(seq 60 99); do
    [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      if xdpyinfo -display ":$number" >/dev/null 2>&1; then display=":$number"; break; fi
      sleep 0.1
    done
    [ -n "$display" ] && return 0
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "$1: no virtual X server could be started" >&2
  exit 1
}
