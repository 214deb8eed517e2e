#!/usr/bin/env bash
# Throughput of netrove-cli ftp against curl, both fetching and storing the
# same file on the same private server on loopback (pyftpdlib from Debian
# python3-pyftpdlib, or vsftpd run unprivileged from its own configuration),
# in passive and active mode. Prints MB/s and the ratio netrove/curl for each;
# byte-identical copies are checked. Each transfer runs REPEATS times, the two
# programs taking turns, and the fastest run of each counts: on a shared
# machine the other load only ever slows a run down.
# TMPDIR=/dev/shm keeps the disk out of the figures (both programs write
# the same copies; netrove also flushes each download before renaming it);
# on a real disk SYNC=1 times curl's downloads up to the same flush.
# With "tls" both programs require TLS on the control and the data
# connections (netrove --tls required, curl --ssl-reqd), trusting a
# self-signed certificate made for the run; vsftpd then also insists that
# data connections resume the control connection's session.
#   bench/ftp_vs_curl.sh [path/to/netrove-cli] [size in MiB, default 1024] [pyftpdlib|vsftpd] [REPEATS, default 3] [plain|tls]
set -euo pipefail
cli=$(realpath "${1:-build/rel/src/cli/netrove-cli}")
size_mib=${2:-1024}
server=${3:-pyftpdlib}
repeats=${4:-3}
security=${5:-plain}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/srv/pub" "$work/loc" "$work/home"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/srv/pub/big.bin"
netrove_tls=(--tls off) curl_tls=() server_tls=()
if [ "$security" = tls ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  netrove_tls=(--tls required --cacert "$work/cert.pem")
  curl_tls=(--ssl-reqd --cacert "$work/cert.pem")
  server_tls=("$work/cert.pem" "$work/key.pem" required)
elif [ "$security" != plain ]; then
  echo "security: plain or tls, not $security" >&2
  exit 2
fi

start_pyftpdlib() {
  /usr/bin/python3 "$here/../tests/transfer/ftp_server.py" "$work/srv" 0 127.0.0.1 "${server_tls[@]}" >"$work/port" 2>/dev/null &
  server_pid=$!
  for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  port=$(head -1 "$work/port")
  user=bob password=secret
}

# Anonymous users may read and write the served folder; the instance runs as
# the caller, so neither root nor the system's vsftpd is involved.
start_vsftpd() {
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port=$port
run_as_launching_user=YES
anonymous_enable=YES
no_anon_password=NO
local_enable=NO
anon_root=$work/srv
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
pasv_min_port=50000
pasv_max_port=59999
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
vsftpd_log_file=$work/vsftpd.log
EOF
  if [ "$security" = tls ]; then
    cat >>"$work/vsftpd.conf" <<EOF
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$work/cert.pem
rsa_private_key_file=$work/key.pem
EOF
  fi
  /usr/sbin/vsftpd "$work/vsftpd.conf" >/dev/null 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do curl -s "${curl_tls[@]}" -o /dev/null "ftp://127.0.0.1:$port/" && break; sleep 0.1; done
  user=anonymous password=bench
}

case "$server" in
  pyftpdlib) start_pyftpdlib ;;
  vsftpd) start_vsftpd ;;
  *) echo "server: pyftpdlib or vsftpd, not $server" >&2; exit 2 ;;
esac
url="ftp://$user:$password@127.0.0.1:$port"

seconds() { # command... -> elapsed seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>>"$work/errors"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
rate() { echo "scale=1; $size_mib * 1.048576 / $1" | bc -l; }
check() { cmp -s "$1" "$2" || { echo "copy differs: $2" >&2; cat "$work/errors" >&2; exit 1; }; }

fastest() { # seconds... -> the smallest
  printf '%s\n' "$@" | sort -g | head -1
}

# Debian's curl (7.88) cannot be timed in two TLS cases: it fails every
# active-mode TLS data connection ("sa_addr inet_ntop() failed", exit 18),
# and it starts the data connection's handshake before RETR/STOR, which
# pyftpdlib answers with a reset. There only netrove is timed.
curl_can() { # mode
  [ "$security" = plain ] || { [ "$1" = passive ] && [ "$server" = vsftpd ]; }
}
report() { # mode what netrove-seconds curl-seconds|-
  if [ "$4" = - ]; then
    printf '%-8s %-9s netrove %7s MB/s  curl       - (cannot)\n' "$1" "$2:" "$(rate "$3")"
  else
    printf '%-8s %-9s netrove %7s MB/s  curl %7s MB/s  ratio %s\n' "$1" "$2:" "$(rate "$3")" "$(rate "$4")" "$(echo "scale=2; $4 / $3" | bc -l)"
  fi
}

# netrove's downloads end with the copy on the disk; with SYNC=1 curl's are
# timed up to the same point (its copy synced), for runs on a real disk.
curl_get() { # url
  curl -sS "${curl_tls[@]}" "${curl_mode[@]}" -o curl.bin "$1"
  if [ "${SYNC:-0}" = 1 ]; then sync -d curl.bin; fi
}

cd "$work/loc"
for mode in passive active; do
  if [ "$mode" = passive ]; then flag=--passive; curl_mode=(); else flag=; curl_mode=(--ftp-port 127.0.0.1); fi
  n_gets=() c_gets=() n_puts=() c_puts=()
  for _ in $(seq "$repeats"); do
    n_gets+=("$(seconds env NETROVE_HOME="$work/home" "$cli" ftp $flag "${netrove_tls[@]}" --force --user "$user" --password "$password" 127.0.0.1:"$port" get pub/big.bin)")
    check "$work/srv/pub/big.bin" big.bin
    if curl_can "$mode"; then
      c_gets+=("$(seconds curl_get "$url/pub/big.bin")")
      check "$work/srv/pub/big.bin" curl.bin
    fi
    n_puts+=("$(seconds env NETROVE_HOME="$work/home" "$cli" ftp $flag "${netrove_tls[@]}" --user "$user" --password "$password" 127.0.0.1:"$port" put big.bin up_n.bin)")
    check big.bin "$work/srv/up_n.bin"
    if curl_can "$mode"; then
      c_puts+=("$(seconds curl -sS "${curl_tls[@]}" "${curl_mode[@]}" -T big.bin "$url/up_c.bin")")
      check big.bin "$work/srv/up_c.bin"
    fi
    rm -f "$work/srv/up_n.bin" "$work/srv/up_c.bin" curl.bin
  done
  c_get=- c_put=-
  if curl_can "$mode"; then c_get=$(fastest "${c_gets[@]}") c_put=$(fastest "${c_puts[@]}"); fi
  rm -f big.bin
  report "$mode" download "$(fastest "${n_gets[@]}")" "$c_get"
  report "$mode" upload "$(fastest "${n_puts[@]}")" "$c_put"
done
