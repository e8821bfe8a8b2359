#!/usr/bin/env bash
# The system's main job for `make run`, given the build folder: the runtime boots the
# bundle's program "ui.dat", and the program loads a page from our own test page server
# (started here and stopped after): the start address given, else the bundled sample page.
# It prints the program's log of the load (each state change, the page's title) and writes
# the painted page as a PNG, whose path it prints last.
#
# Each run has a folder of its own under BUILD_DIR/run (made fresh, so that runs at the
# same time keep apart), with a fresh home in it unless --home DIR is given. A given home
# keeps its settings; when they name a page server that no longer answers (the server of
# an earlier run, stopped with it), the fresh server's addresses replace those two.
#
# The arguments come from the environment variable RUN_ARGS, as `make run RUN_ARGS="..."`
# gives them, read as words without the shell's quoting, so that a URL with "(" or spaces
# reaches the program whole: "--home DIR" (a folder without spaces), and the rest is the
# URL.
#   RUN_ARGS="[--home DIR] [URL]" run-main.sh BUILD_DIR
set -euo pipefail
usage='usage: make run [RUN_ARGS="[--home DIR] [URL]"]
Loads URL (default: the sample page) from a test page server started for the run, with
the bundle'\''s program as the browser loads pages, prints the program'\''s log of the load and
writes the painted page as a PNG, whose path it prints last.
  --home DIR   the home the runtime runs in (default: a fresh one in the run'\''s folder)'
[ $# = 1 ] || { echo "usage: run-main.sh BUILD_DIR (the arguments in RUN_ARGS)" >&2; exit 2; }
build=$1
read -r -a words <<< "${RUN_ARGS:-}"
args=()
url=""
for ((i = 0; i < ${#words[@]}; i++)); do
  word=${words[i]}
  case $word in
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    --home)
      if [ $((i + 1)) -ge ${#words[@]} ]; then
        printf 'make run: --home needs a folder\n%s\n' "$usage" >&2
        exit 2
      fi
      i=$((i + 1))
      args+=(--home "${words[i]}")
      ;;
    -*)
      printf 'make run: unknown option %s\n%s\n' "$word" "$usage" >&2
      exit 2
      ;;
    *)
      url=${url:+$url }$word
      ;;
  esac
done
[ -z "$url" ] || args+=("$url")
mkdir -p "$build/run"
out=$(mktemp -d "$build/run/XXXXXX")
exec "$(dirname "$0")/vesk-fetch/fetch_sample.sh" "$build" "$out" --program --renew-server "${args[@]}"
