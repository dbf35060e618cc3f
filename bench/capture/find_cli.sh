# Sourced by the capture benchmarks: sets cli to the kestrum-cli given (may be empty) or to the
# first one built in the usual folders, Release first; ends the script when there is none.
# Usage: find_cli "$cli" "$repo"
find_cli() {
    cli=$1
    if [ -z "$cli" ]; then
        for candidate in "$2/build-release/bin/kestrum-cli" "$2/build-engine/bin/kestrum-cli" "$2/build/bin/kestrum-cli"; do
            if [ -x "$candidate" ]; then cli=$candidate; break; fi
        done
    fi
    [ -n "$cli" ] && [ -x "$cli" ] || { echo "kestrum-cli not found: build it (Release) and pass --cli PATH" >&2; exit 1; }
}
