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
# recording is written beside its name, a part, counted, and moved into
# place only when it holds every sample its source makes: one that is there
# is whole, and a part a stopped run left is never taken for one (a run
# again writes it anew).

# converted SOURCE RECORDING PART [OPTION...]: SOURCE converted into PART
# (`sox -R SOURCE OPTION... PART`: OPTION, the output's), moved to
# RECORDING once it holds every sample SOURCE makes at PART's rate; else a
# message and status 1, PART removed. Two arrays the caller may set shape
# it: `reading`, the words a source of no kind sox knows by its name (a
# raw recording) is read with; `padding`, the milliseconds of silence put
# before and after it (sox's pad, at the source's rate). `samples`,
# `channels` and `rate` are then the recording's, as `written` gives them.
converted() {
  local declared format before=0 after=0 pads=("${padding[@]}") words=() ms said status failed
  if [ ${#pads[@]} = 2 ]; then
    before=${pads[0]} after=${pads[1]} words=(pad)
    for ms in "$before" "$after"; do
      printf -v ms '%d.%03d' $((ms / 1000)) $((ms % 1000))
      words+=("$ms")
    done
  fi
  # One sox run converts the source and counts it: the stat effect, first
  # in the chain, is handed every sample the source gives before any other
  # effect, and the header's own lines say what length it gives.
  soxing "${reading[@]}" "$1" "${@:4}" "$3" stat "${words[@]}"
  [ "$status" -le 128 ] || refused "$3" "cannot convert $1: sox was ended by $(ended_by "$status" "$3")$failed"
  if ! heard; then
    # What failed is the reason where sox said it (an input it could not
    # open has no header to read).
    [ -n "$failed" ] || [[ $said == *$'\nInput File'* ]] ||
      refused "$3" "cannot convert $1: its length cannot be read"
    refused "$3" "cannot convert $1$failed"
  fi
  # A header that gives no length and no sample (a WAV data size of 0, as
  # festival's text2wave leaves it in a pipe) has sox read nothing of it:
  # it is read again to its end.
  if [ -z "$declared" ] && [ "$samples" = 0 ] && [[ " ${reading[*]} " != *" --ignore-length "* ]]; then
    local reading=("${reading[@]}" --ignore-length)
    converted "$@"
    return
  fi
  # Formats whose reader in sox does not hold the samples to the length
  # their header gives (W64, VOC, AVR, MAUD, MAT, TXW: one cut short is read
  # as whole, its length taken from what is there or not said), or reads
  # that length wrong (CVSD, DVMS: one whole is taken for one cut short).
  format=${format:-${1##*.}}
  case ${format,,} in
    w64 | voc | avr | maud | mat | mat4 | mat5 | txw | cvsd | cvs | cvu | dvms | vms)
      refused "$3" "cannot convert $1: sox cannot tell whether a recording in the ${format^^} format is whole:" \
        "give it as WAV or FLAC" ;;
  esac
  # A length no take could have is no length. A writer that cannot seek
  # back to put the length in (into a pipe) leaves a mark in its place: a
  # WAV data size of 0x7FFFFFFF, 0x80000000 or 0xFFFFFFFF, an AIFF's sizes
  # and count of frames 0 or near 2^31, which sox reads as a length of some
  # 2^31 bytes of samples or more: 2^28 samples at the least, of 8 bytes,
  # the largest. No take holds 2^27 samples (23 minutes at 48 kHz stereo,
  # over 2 hours at 16 kHz mono; the takes are seconds long): such a
  # header, as one that gives none, gives the source no length, and what
  # it decodes to is its length. One that gives a length a take could
  # have, and holds less, is cut short itself: sox reads it to where it
  # ends, so its conversion would be as short, beside a transcript of the
  # whole take.
  local source=$((samples / channels)) from=$rate whole=$declared
  [ ${#whole} -le 9 ] && [ $((whole * channels)) -lt $((1 << 27)) ] || whole=
  # What the conversion read is the source's count where it reaches the
  # length the header gives; where it falls short (the source cut short,
  # or sox stopped before its end), or the header gives none, the source is
  # counted apart, decoded.
  if [ -z "$whole" ] || [ "$source" -lt "$whole" ]; then
    local count
    count=$(decoded "$1" "${reading[@]}" && echo $((samples / channels))) ||
      refused "$3" "cannot convert $1: its length cannot be read"
    [ -z "$whole" ] || [ "$count" -ge "$whole" ] ||
      refused "$3" "cannot convert $1: the recording holds fewer samples than its header says, $count of the" \
        "$whole it gives each channel: the file is cut short (a download or a copy that stopped before its end)"
    source=$count
  fi
  [ "$status" = 0 ] && [ -z "$failed" ] || refused "$3" "cannot convert $1$failed"
  written "$3" || refused "$3" "cannot convert $1: the length of what it was converted to cannot be read"
  # The padding, as sox counts it: at the source's rate, to the nearest
  # sample.
  source=$((source + (before * from + 500) / 1000 + (after * from + 500) / 1000))
  local got=$((samples / channels))
  whole=$(((2 * source * rate + from) / (2 * from)))
  [ "$got" = "$whole" ] ||
    refused "$3" "the conversion of $1 ended with $got samples, not the $whole its source makes at $rate Hz, sox" \
      "saying nothing of why: $(cut_short "$3" $((whole - got)) "$got")"
  mv "$3" "$2"
}

# made WHAT PART WHOLE WORD...: PART made by `sox -R WORD...` (PART among
# the words, as its output: inputs mixed, a sound made), WHAT in a message;
# status 0 once PART holds WHOLE samples each channel, else a message and
# status 1, PART removed.
made() {
  local what=$1 part=$2 whole=$3 said status failed samples channels rate
  shift 3
  soxing "$@"
  [ "$status" -le 128 ] || refused "$part" "cannot make $what: sox was ended by $(ended_by "$status" "$part")$failed"
  [ "$status" = 0 ] && [ -z "$failed" ] || refused "$part" "cannot make $what$failed"
  written "$part" || refused "$part" "cannot make $what: the length of what was made cannot be read"
  local got=$((samples / channels))
  [ "$got" = "$whole" ] ||
    refused "$part" "$what ended with $got samples, not $whole, sox saying nothing of why:" \
      "$(cut_short "$part" $((whole - got)) "$got")"
}

# soxing WORD...: `sox -R -V3 WORD...`, what it says in `said` (the lines
# of its files' headers, its effects, its warnings and failures), its
# status in `status`, and what it said failed (its FAIL lines), after
# ": ", on one line, in `failed`: empty where nothing did. Only lines after
# the headers' are read for that (a header's comment may hold any line).
soxing() {
  local rest
  status=0 failed=
  # exec: bash would otherwise fork twice, and a process costs here as
  # much as sox's whole work on a take of a few seconds.
  said=$(exec sox -R -V3 "$@" 2>&1) || status=$?
  rest=$'\n'$said
  [[ $rest != *$'\nsox INFO sox: effects chain: '* ]] || rest=${rest##*$'\nsox INFO sox: effects chain: '}
  while [[ $rest == *$'\nsox FAIL '* ]]; do
    rest=${rest#*$'\nsox FAIL '}
    failed+=${failed:+ }"sox FAIL ${rest%%$'\n'*}"
  done
  failed=${failed:+: $failed}
}

# refused PART MESSAGE...: PART removed, and MESSAGE said as the run ends.
refused() {
  rm -f "$1"
  die "${@:2}"
}

# heard: what `said`, of a `sox -V3` run whose chain begins with the stat
# effect, tells of its input: `channels` and `rate`; `declared`, the
# samples of each channel its header gives, empty where it gives none;
# `samples` (of every channel), counted as it decodes; `format`, the type
# sox found it to be, empty where it went by a name. Status 1 where it
# cannot tell.
heard() {
  local head form=$'\nChannels +: ([1-9][0-9]*)\nSample Rate +: ([1-9][0-9]*)\n'
  local length=$'\nDuration +: [^\n=]*= ([0-9]+) samples' count=$'^ +([0-9]+)\n' type=$'\nsox INFO formats: detected file format type `([^\n`\']*)\''
  [[ $said == *$'\nInput File'* ]] || return 1
  # The header's own lines come first, before its comments (a FLAC's, which
  # may hold any line), and the stat effect's last, once every sample is
  # read: its count is the last one.
  head=${said#*$'\nInput File'}
  head=${head%%$'\n\n'*}
  head=${head%%$'\nComment'*}
  [[ $head =~ $form ]] || return 1
  channels=${BASH_REMATCH[1]} rate=${BASH_REMATCH[2]} declared= format=
  if [[ $head =~ $length ]]; then declared=${BASH_REMATCH[1]}; fi
  if [[ ${said%%$'\nInput File'*} =~ $type ]]; then format=${BASH_REMATCH[1]}; fi
  [[ $said == *$'\nSamples read:'* ]] && [[ ${said##*$'\nSamples read:'} =~ $count ]] || return 1
  samples=${BASH_REMATCH[1]}
}

# decoded FILE [WORD...]: what a recording holds, counted as it decodes
# (read with WORD... before it: a raw recording's format), as `heard` gives
# it. What the header gives cannot be taken for what is there: sox writes
# the count it expects before the samples, so one cut short by a full disk
# says it is whole, and a download cut short says what it lacks.
decoded() {
  local said
  said=$(exec sox -V3 "${@:2}" "$1" -n stat 2>&1) || return 1
  heard
}

# written PART: what a recording sox has written holds: `samples` (of
# every channel), `channels` and `rate`. A WAV's header gives, once sox
# has closed it, the samples sox wrote (sox writes the count it expects
# before the samples, and then, as it closes the file, the count it
# wrote), and the file's size the samples there: a write that failed, its
# last one unsaid, leaves fewer. Those there are what decoding it gives.
# Any other recording is decoded. The header is read by bash alone: a
# process more for each recording would cost more than decoding it.
written() {
  local bytes=() size at=12 tag block= data= value piece code k fd more=0 LC_ALL=C
  [[ $1 == *.wav ]] || { decoded "$1"; return; }
  # Its first 64 bytes, each NUL ending a read.
  exec {fd}<"$1" || return 1
  while [ "$more" = 0 ] && [ ${#bytes[@]} -lt 64 ]; do
    IFS= read -r -d '' -u "$fd" piece || more=1
    for ((k = 0; k < ${#piece}; k++)); do
      printf -v code %d "'${piece:k:1}"
      bytes+=("$code")
    done
    [ "$more" = 1 ] || bytes+=(0)
  done
  exec {fd}<&-
  size=$(exec stat -c %s "$1") || return 1
  [ "${bytes[*]:0:4}" = "82 73 70 70" ] && [ "${bytes[*]:8:4}" = "87 65 86 69" ] || { decoded "$1"; return; }
  # Its chunks, as sox writes them: the format, then the samples.
  while [ -z "$data" ] && [ $((at + 24)) -le ${#bytes[@]} ]; do
    tag=${bytes[*]:at:4}
    if [ "$tag" = "102 109 116 32" ] && little $((at + 8)) 2 && [ "$value" = 1 ]; then
      little $((at + 10)) 2 && channels=$value
      little $((at + 12)) 4 && rate=$value
      little $((at + 20)) 2 && block=$value
    elif [ "$tag" = "100 97 116 97" ]; then
      little $((at + 4)) 4 && data=$value
    fi
    little $((at + 4)) 4
    [ -n "$data" ] || at=$((at + 8 + value + value % 2))
  done
  [ -n "$data" ] && [ -n "$block" ] && [ "$block" -gt 0 ] || { decoded "$1"; return; }
  [ $((size - at - 8)) -ge "$data" ] || data=$((size - at - 8))
  samples=$((data / block * channels))
}
# little AT N: in `value`, the number of the N bytes at AT of `bytes`,
# least first.
little() {
  local k
  value=0
  for ((k = $2 - 1; k >= 0; k--)); do value=$((value * 256 + ${bytes[$1 + k]:-0})); done
}

# cut_short PART LACKING GOT: why sox may have written PART short by
# LACKING samples a channel, GOT written, without a word: each reason that
# holds here, else the one that leaves no trace.
cut_short() {
  local why=() free bytes text= reason need=1 size
  ! limited "$1" || why+=("it reached $(largest)")
  # What the disk has left for this user, against what the samples lacking
  # take at the bytes a sample PART was written at (a FLAC's a fraction of
  # the two of a 16-bit sample's; where it holds none, any byte).
  size=$(stat -c %s "$1" 2>/dev/null) || size=0
  [ "$3" = 0 ] || need=$((($2 * size + $3 - 1) / $3))
  read -r free bytes <<<"$(stat -f -c '%a %S' "${1%/*}" 2>/dev/null)" || true
  [ -z "$bytes" ] || [ "$((free * bytes))" -ge "$need" ] ||
    why+=("the disk holding ${1%/*} is full ($((free * bytes / 1024)) KiB free)")
  [ ${#why[@]} -gt 0 ] || why=("it was stopped before its end (sox, sent an interrupt or a TERM, ends at once with success)")
  for reason in "${why[@]}"; do text+=${text:+"; "}$reason; done
  echo "$text"
}
largest() { echo "the largest file this run may write (ulimit -f: $(ulimit -f) KiB)"; }
# limited PART: whether PART has reached the largest file this run may
# write (there is a limit, and PART is that large).
limited() {
  local limit size
  limit=$(ulimit -f)
  [ "$limit" != unlimited ] && size=$(stat -c %s "$1" 2>/dev/null) && [ "$size" -ge $((limit * 1024)) ]
}

# ended_by STATUS [PART]: the signal that ended a process whose status is
# STATUS (over 128), as a message names it; a SIGXFSZ with why, where PART,
# the file it wrote, reached the largest file this run may write (one sent
# by another hand has no such reason).
ended_by() {
  local name
  name=$(kill -l $(($1 - 128)) 2>/dev/null) || name="signal $(($1 - 128))"
  case $name in
    XFSZ) echo "SIGXFSZ$([ -z "${2:-}" ] || ! limited "$2" || echo ": its recording reached $(largest)")" ;;
    [A-Z]*) echo "SIG$name" ;;
    *) echo "$name" ;;
  esac
}
