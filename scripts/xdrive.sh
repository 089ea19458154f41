# Shared by the end-to-end test, the screenshot script and the exit-time benchmark: a work
# folder, a display of our own under Xvfb, and keys typed into Corvane's windows as a person
# would. Source it, then call make_work_folder before anything else.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Makes WORK, a folder of our own that goes away when the script ends, together with every
# process whose id the script adds to PIDS. KEEP_E2E=1 keeps the folder to look into.
make_work_folder() {
    WORK=$(mktemp -d)
    PIDS=()
    trap end_work_folder EXIT
    # A home of our own: the program keeps its data and settings under it, as the desktop's
    # folders say, and never reaches the user's own folders, session bus or keyring.
    export HOME=$WORK/home
    mkdir -p "$HOME"
    unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR
    export DBUS_SESSION_BUS_ADDRESS=
    DATA=$HOME/.local/share/corvane
    CORVANE=$WORK/prefix/bin/corvane
}
end_work_folder() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ "${KEEP_E2E:-}" = "" ]; then rm -rf "$WORK"; else echo "kept $WORK"; fi
}

# Starts Xvfb on a free display number and exports DISPLAY.
start_display() {
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$WORK/display" >/dev/null 2>&1 &
    PIDS+=($!)
    for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    [ -s "$WORK/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -1 "$WORK/display")"
    unset QT_QPA_PLATFORM
}

# Starts an FTP server (a real one) on a free port of 127.0.0.1; sets PORT. With a certificate
# (<base>.pem and <base>.key) it requires TLS (AUTH TLS) on every connection.
# start_ftp_server <home> <user> <password> [<certificate base>]
start_ftp_server() {
    PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    /usr/bin/python3 - "$1" "$PORT" "$2" "$3" "${4:-}" >"$WORK/ftp.log" 2>&1 <<'PY' &
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer
a = DummyAuthorizer()
a.add_user(sys.argv[3], sys.argv[4], sys.argv[1], perm="elradfmw")
handler = FTPHandler
if sys.argv[5]:
    handler = TLS_FTPHandler
    handler.certfile, handler.keyfile = sys.argv[5] + ".pem", sys.argv[5] + ".key"
    handler.tls_control_required = handler.tls_data_required = True
handler.authorizer = a
FTPServer(("127.0.0.1", int(sys.argv[2])), handler).serve_forever()
PY
    PIDS+=($!)
}

# window <title regex>: waits for a visible window and prints its id. There is no window
# manager, so windows are found by their titles and given the focus by hand.
window() {
    for _ in $(seq 100); do
        local w
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
        [ -n "$w" ] && { echo "$w"; return; }
        sleep 0.1
    done
    fail "no window '$1'"
}
focus() { xdotool windowfocus --sync "$(window "$1")"; sleep 0.3; }
key() { xdotool key --clearmodifiers "$@"; sleep 0.3; }
type_text() { xdotool type --delay 15 "$1"; sleep 0.2; }
wait_file() { for _ in $(seq 150); do [ -s "$1" ] && return; sleep 0.1; done; fail "no file $1"; }
