# scripts/lib/conversion.bash: a recording converted by sox and kept only
# once whole, for the scripts that convert (sourced; each defines `die`,
# which says why and ends the run, or the share of it, with status 1).
#
# sox sent an interrupt or a TERM (a kill of its pid, a system stopping its
# processes) ends at once with success and its output cut short; one that
# cannot write (a disk full) says so, FAIL, and ends with success too, and
# one whose last write fails, or that reaches the file size limit where
# SIGXFSZ is ignored, says nothing. And a source cut short itself (a
# download or a copy stopped before its end) is read to where it ends. So a
# recording is written beside its name, a part, counted as it decodes, and
# moved into place only when it holds every sample its source makes: one
# that is there is whole, and a part a stopped run left is never taken for
# one (a run again writes it anew).

# converted SOURCE RECORDING PART [OPTION...]: SOURCE converted into PART
# (`sox -R -V1 SOURCE OPTION... PART`: OPTION, the output's), moved to
# RECORDING once it holds every sample SOURCE makes at PART's rate; else a
# message and status 1, PART removed. Two arrays the caller may set shape
# it: `reading`, the words a source of no kind sox knows by its name (a
# raw recording) is read with; `padding`, the milliseconds of silence put
# before and after it (sox's pad, at the source's rate). `samples`,
# `channels` and `rate` are then the recording's, as `decoded` gives them.
converted() {
  local declared before=0 after=0 pads=("${padding[@]}") words=() ms
  if [ ${#pads[@]} = 2 ]; then
    before=${pads[0]} after=${pads[1]} words=(pad)
    for ms in "$before" "$after"; do
      printf -v ms '%d.%03d' $((ms / 1000)) $((ms % 1000))
      words+=("$ms")
    done
  fi
  # A source that decodes to fewer samples than its header gives is itself
  # cut short: sox reads it to where it ends, so its conversion would be as
  # short, beside a transcript of the whole take. A header that gives no
  # length (a WAV data size of 0xFFFFFFFF, a FLAC count of 0, as a pipe's
  # writer leaves them) is read to its end.
  decoded "$1" "${reading[@]}" || refused "$3" "cannot convert $1: its length cannot be read"
  local source=$((samples / channels)) from=$rate
  ! shortened "$1" ||
    refused "$3" "cannot convert $1: the recording holds fewer samples than its header says, $source of the" \
      "$declared it gives each channel: the file is cut short (a download or a copy that stopped before its end)"
  soxed "cannot convert $1" "$3" "${reading[@]}" "$1" "${@:4}" "$3" "${words[@]}"
  decoded "$3" || refused "$3" "cannot convert $1: the length of what it was converted to cannot be read"
  # The padding, as sox counts it: at the source's rate, to the nearest
  # sample.
  source=$((source + (before * from + 500) / 1000 + (after * from + 500) / 1000))
  local got=$((samples / channels)) whole=$(((2 * source * rate + from) / (2 * from)))
  [ "$got" = "$whole" ] ||
    refused "$3" "the conversion of $1 ended with $got samples, not the $whole its source makes at $rate Hz, sox" \
      "saying nothing of why: $(cut_short "$3" $((whole - got)))"
  mv "$3" "$2"
}

# made WHAT PART WHOLE WORD...: PART made by `sox -R -V1 WORD...` (PART
# among the words, as its output: inputs mixed, a sound made), WHAT in a
# message; status 0 once PART holds WHOLE samples each channel, else a
# message and status 1, PART removed.
made() {
  local what=$1 part=$2 whole=$3 samples channels rate declared
  shift 3
  soxed "cannot make $what" "$part" "$@"
  decoded "$part" || refused "$part" "cannot make $what: the length of what was made cannot be read"
  local got=$((samples / channels))
  [ "$got" = "$whole" ] ||
    refused "$part" "$what ended with $got samples, not $whole, sox saying nothing of why:" \
      "$(cut_short "$part" $((whole - got)))"
}

# soxed WHAT PART WORD...: `sox -R -V1 WORD...`, writing PART; its warnings
# shown; a sox that failed, said FAIL or was ended by a signal ends it with
# WHAT and why, PART removed.
soxed() {
  local what=$1 part=$2 said status=0
  shift 2
  said=$(sox -R -V1 "$@" 2>&1) || status=$?
  [ "$status" -le 128 ] || refused "$part" "$what: sox was ended by $(ended_by "$status")${said:+: ${said//$'\n'/ }}"
  [ "$status" = 0 ] && [[ $said != *FAIL* ]] || refused "$part" "$what${said:+: ${said//$'\n'/ }}"
  [ -z "$said" ] || echo "$said" >&2
}

# refused PART MESSAGE...: PART removed, and MESSAGE said as the run ends.
refused() {
  rm -f "$1"
  die "${@:2}"
}

# decoded FILE [WORD...]: what a recording holds, counted as it decodes
# (read with WORD... before it: a raw recording's format): `samples` (of
# every channel), `channels` and `rate`; and `declared`, the samples of each
# channel its header gives, empty where it gives none. What the header
# gives cannot be taken for what is there: sox writes the count it expects
# before the samples, so one cut short by a full disk says it is whole, and
# a download cut short says what it lacks.
decoded() {
  local said head form=$'\nChannels +: ([1-9][0-9]*)\nSample Rate +: ([1-9][0-9]*)\n'
  local length=$'\nDuration +: [^\n=]*= ([0-9]+) samples' count=$'^ +([0-9]+)\n'
  said=$(sox -V3 "${@:2}" "$1" -n stat 2>&1) || return 1
  # The header's own lines come first, before its comments (a FLAC's, which
  # may hold any line), and the stat effect's last, once every sample is
  # read: its count is the last one.
  head=${said#*$'\nInput File'}
  head=${head%%$'\n\n'*}
  head=${head%%$'\nComment'*}
  [[ $head =~ $form ]] || return 1
  channels=${BASH_REMATCH[1]} rate=${BASH_REMATCH[2]} declared=
  if [[ $head =~ $length ]]; then declared=${BASH_REMATCH[1]}; fi
  [[ $said == *$'\nSamples read:'* ]] && [[ ${said##*$'\nSamples read:'} =~ $count ]] || return 1
  samples=${BASH_REMATCH[1]}
}

# shortened FILE, once `decoded FILE`: whether FILE holds fewer samples
# than its header gives, where it gives its length.
shortened() { [ -n "$declared" ] && [ $((samples / channels)) -lt "$declared" ] && ! unsized "$1"; }

# unsized FILE: whether FILE is a WAV whose data size is 0xFFFFFFFF, as a
# writer into a pipe leaves it, not knowing the length: its header then
# gives none. Its chunks are walked as sox walks them, to the data chunk.
unsized() {
  local at=12 bytes chunks=0
  read -ra bytes <<<"$(od -An -v -tx1 -N12 "$1")"
  [ "${bytes[*]:0:4}" = "52 49 46 46" ] && [ "${bytes[*]:8:4}" = "57 41 56 45" ] || return 1
  while [ $((chunks += 1)) -le 64 ]; do
    read -ra bytes <<<"$(od -An -v -tx1 -j "$at" -N8 "$1")"
    [ ${#bytes[@]} = 8 ] || return 1
    if [ "${bytes[*]:0:4}" = "64 61 74 61" ]; then
      [ "${bytes[*]:4:4}" = "ff ff ff ff" ]
      return
    fi
    # A chunk of an odd size is followed by a byte to even it.
    at=$((at + 8 + 0x${bytes[7]}${bytes[6]}${bytes[5]}${bytes[4]}))
    at=$((at + at % 2))
  done
  return 1
}

# cut_short PART LACKING: why sox may have written PART short by LACKING
# samples without a word: each reason that holds here, else the one that
# leaves no trace.
cut_short() {
  local why=() limit size free bytes text= reason
  limit=$(ulimit -f)
  size=$(stat -c %s "$1" 2>/dev/null) || size=0
  [ "$limit" = unlimited ] || [ "$size" -lt $((limit * 1024)) ] ||
    why+=("it reached $(largest)")
  # What the disk has left for this user, against what the samples lacking
  # take at most (two bytes each).
  read -r free bytes <<<"$(stat -f -c '%a %S' "${1%/*}" 2>/dev/null)" || true
  [ -z "$bytes" ] || [ "$((free * bytes))" -ge $(($2 * 2)) ] ||
    why+=("the disk holding ${1%/*} is full ($((free * bytes / 1024)) KiB free)")
  [ ${#why[@]} -gt 0 ] || why=("it was stopped before its end (sox, sent an interrupt or a TERM, ends at once with success)")
  for reason in "${why[@]}"; do text+=${text:+"; "}$reason; done
  echo "$text"
}
largest() { echo "the largest file this run may write (ulimit -f: $(ulimit -f) KiB)"; }

# ended_by STATUS: the signal that ended a process whose status is STATUS
# (over 128), as a message names it.
ended_by() {
  local name
  name=$(kill -l $(($1 - 128)) 2>/dev/null) || name="signal $(($1 - 128))"
  case $name in
    XFSZ) echo "SIGXFSZ: its recording reached $(largest)" ;;
    [A-Z]*) echo "SIG$name" ;;
    *) echo "$name" ;;
  esac
}
