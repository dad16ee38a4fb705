# shellcheck shell=bash
# Sourced by the measuring scripts: start_sound_server NAME FOLDER starts a
# sound server of the run only, in FOLDER, playing into a null sink named
# "measure" at the music's rate, made the default; exports the variables
# that send every client to it and sets `pulse_pid` to its process. When it
# does not answer within 5 s, it says so as NAME with the server's log and
# ends the script.
start_sound_server() {
  local name="$1" folder="$2"
  mkdir -p "$folder"
  export XDG_RUNTIME_DIR="$folder" PULSE_RUNTIME_PATH="$folder" PULSE_STATE_PATH="$folder"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    -L "module-null-sink sink_name=measure rate=44100 channels=2" \
    -L "module-native-protocol-unix socket=$folder/native auth-anonymous=1" \
    >"$folder.log" 2>&1 &
  # shellcheck disable=SC2034 # read by the script that sources this
  pulse_pid=$!
  export PULSE_SERVER="unix:$folder/native"
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { echo "$name: the sound server did not start" >&2; cat "$folder.log" >&2; exit 1; }
  pactl set-default-sink measure >/dev/null
}
