# scripts/lib/program.bash: a program that an environment setting names,
# checked as the scripts then run it (sourced; each script defines `die`).

# program SETTING: the program the setting SETTING names, put in `program`
# (empty where the setting is unset or empty: the script builds its own),
# the words to run it by, as bash runs a command: a value with a "/" is a
# path, from the working folder where it is relative; one without is
# looked for on PATH alone (a file of that name in the working folder is
# not run, and no function or builtin of the script is), and `program` is
# the file found there. Else a message and status 1 (`die`). bash runs the
# first file of the name on PATH that this user may execute; where there
# is none, it may try one this user may not, and fail ("Permission
# denied"): `type -P` prints the file bash runs or tries, which is refused
# unless it is a regular file this user may execute.
program() {
  local value=${!1:-} what here= found why
  program=
  [ -n "$value" ] || return 0
  case $1 in
    SUNFALL_TRAINER) what="the trainer binary, build/release/tools/trainer/sunfall-trainer" ;;
    SUNFALL_SCORERTRAIN) what="the scorer trainer binary, build/release/tools/scorertrain/sunfall-scorertrain" ;;
  esac
  what+="; unset, it is built there"
  if [[ $value == */* ]]; then
    [ -f "$value" ] && [ -x "$value" ] && program=$value && return
    die "$1 is \"$value\", which is not a program this user can run ($what)"
  fi
  if found=$(type -P -- "$value"); then
    [ -f "$found" ] && [ -x "$found" ] && program=$found && return
    why="this user may not execute it"
    [ -f "$found" ] || why="it is not a regular file"
    die "$1 is \"$value\", a name without a \"/\", which is looked for on PATH, and the file of that name there," \
      "$found, is not a program this user can run: $why ($what)"
  fi
  [ ! -f "$value" ] || here="; the file of that name in the working folder is ./$value"
  die "$1 is \"$value\", a name without a \"/\", which is looked for on PATH, and no program this user can run" \
    "has that name there$here ($what)"
}
