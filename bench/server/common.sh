# Shared by the load scripts here, which source it (it runs nothing by itself): the server they
# drive, wrk, and a throwaway api key. Expects $root (the checkout) and $server (--server, or
# empty) to be set.

# Sets $server, when it is empty, to the newest build's zestory-server; ends the script when
# there is none, or when wrk is missing.
need_server_and_wrk() {
  if [ -z "$server" ]; then
    for candidate in "$root"/build*/server/zestory-server; do
      if [ -x "$candidate" ] && { [ -z "$server" ] || [ "$candidate" -nt "$server" ]; }; then
        server=$candidate
      fi
    done
  fi
  if [ -z "$server" ] || [ ! -x "$server" ]; then
    echo "no zestory-server found; pass --server PATH" >&2
    exit 1
  fi
  command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps)" >&2; exit 1; }
}

# A new api key: 40 random lowercase letters and digits.
random_key() {
  python3 -c 'import secrets, string; a = string.ascii_lowercase + string.digits; print("".join(secrets.choice(a) for _ in range(40)))'
}

# "--admin-listen 127.0.0.1:0" for a build that has the operators' listener (its default port
# would be shared by every server on the machine), nothing for an older one, which refuses it.
admin_flag() {
  if "$1" --help 2>&1 | grep -q -- --admin-listen; then echo "--admin-listen 127.0.0.1:0"; fi
}
