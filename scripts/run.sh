#!/usr/bin/env bash
# Starts the terminal. Until the user has a config.toml of their own at the
# default place, it puts a copy of config.example.toml there, so a first run
# shows the terminal instead of a configuration error, and a save from the
# configuration screen (which writes the file the program started with)
# lands in the user's own file, never in the example.
set -euo pipefail
cd "$(dirname "$0")/.."

# The program's default path: $APPDATA/velquor, else $XDG_CONFIG_HOME/velquor,
# else $HOME/.config/velquor.
default_config() {
  if [ -n "${APPDATA+set}" ]; then
    if [ -n "$APPDATA" ]; then echo "$APPDATA/velquor/config.toml"; else echo "velquor/config.toml"; fi
  elif [[ "${XDG_CONFIG_HOME:-}" == /* ]]; then
    echo "$XDG_CONFIG_HOME/velquor/config.toml"
  elif [ -n "${HOME:-}" ]; then
    echo "$HOME/.config/velquor/config.toml"
  fi
}

args=("$@")
given=no
for a in "$@"; do
  case "$a" in -c | -c* | --config | --config=*) given=yes ;; esac
done
config=$(default_config)
if [ "$given" = no ] && [ -n "$config" ] && [ ! -e "$config" ]; then
  echo "No configuration at $config yet: starting with a copy of config.example.toml" >&2
  # Private like every file the program writes: the file 0600, new folders 0700.
  (umask 077 && mkdir -p "$(dirname "$config")" && cp config.example.toml "$config")
elif [ "$given" = no ] && [ -z "$config" ]; then
  echo "No default configuration path: starting with config.example.toml" >&2
  args=(--config config.example.toml "$@")
fi
exec build/bin/velquor-tui "${args[@]}"
