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
  local declared format bits before=0 after=0 pads=("${padding[@]}") words=() ms said status failed why
  # The source as sox is given it: the words that name it, and where only
  # its first bytes are its sound, how many, fed to sox (`fed`).
  local input=("${reading[@]}" "$1") sound_bytes= sound_of=$1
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
  converting "$@"
  # Formats whose reader in sox does not hold the samples to the length
  # their header gives (W64, VOC, AVR, MAUD, MAT, TXW, CAF: one cut short is
  # read as whole, its length taken from what is there or not said; SDS:
  # one cut short is read to its header's length, what is missing made up),
  # or reads that length wrong (CVSD, DVMS: one whole is taken for one cut
  # short).
  format=${format:-${1##*.}}
  case ${format,,} in
    w64 | voc | avr | maud | mat | mat4 | mat5 | txw | caf | sds | cvsd | cvs | cvu | dvms | vms)
      refused "$3" "cannot convert $1: sox cannot tell whether a recording in the ${format^^} format is whole:" \
        "give it as WAV or FLAC" ;;
  esac
  # sox gives a rate that is not whole rounded (22254.545 Hz as 22254.5),
  # and counted at that, what it converts such a source to is off now and
  # then (100,000 samples at 22,254.545 Hz make 71,895 at 16 kHz; 71,896
  # at 22,254.5).
  [[ $rate =~ ^[1-9][0-9]*$ ]] ||
    refused "$3" "cannot convert $1: its sample rate, $rate Hz as sox gives it, is not a whole number of hertz," \
      "so what it converts to cannot be counted: give it at a whole rate (e.g. sox IN -r 16000 OUT.wav)"
  # A header that gives no length and no sample (a WAV data size of 0, as
  # festival's text2wave leaves it in a pipe) has sox read nothing of it:
  # it is read again to its end, or, where a writer put something after
  # the sound, to where the sound ends.
  if [ -z "$declared" ] && [ "$samples" = 0 ] && [[ " ${reading[*]} " != *" --ignore-length "* ]]; then
    input=("${reading[@]}" --ignore-length "$1")
    if sounding "$1" && [ -n "$sound_bytes" ]; then input=("${reading[@]}" --ignore-length -t wav -); fi
    converting "$@"
  fi
  # A length no take could have is no length. A writer that cannot seek
  # back to put the length in (into a pipe) leaves a mark in its place: a
  # WAV data size of 0x7FFFFFFF, 0x80000000 or 0xFFFFFFFF (espeak-ng's
  # 0x7FFFF000), an AIFF's sizes and count of frames 0 or near 2^31, each
  # some 2^31 bytes of sound or more, as the header's coding counts them.
  # No take holds 2^30 bytes (93 minutes of 48-kHz stereo 16-bit PCM, 70
  # of 8 channels at 16 kHz; the takes are seconds long): such a header,
  # as one that gives none, gives the source no length, and what it
  # decodes to is its length. One that gives a length a take could have,
  # and holds less, is cut short itself: sox reads it to where it ends, so
  # its conversion would be as short, beside a transcript of the whole
  # take. In bits, so a 4-bit coding counts whole: frames x channels x
  # bits against 2^33.
  local source=$((samples / channels)) from=$rate whole=$declared
  [ ${#whole} -le 12 ] && [ $((whole * bits)) -lt $((((1 << 33) + channels - 1) / channels)) ] || whole=
  # What the conversion read is the source's count where it reaches the
  # length the header gives; where it falls short (the source cut short,
  # or sox stopped before its end), or the header gives none, the source is
  # counted apart, decoded.
  if [ -z "$whole" ] || [ "$source" -lt "$whole" ]; then
    local count
    count=$(if decoded "${input[@]}"; then echo $((samples / channels)); else echo "$why"; exit 1; fi) ||
      refused "$3" "cannot convert $1: its length cannot be read: $count"
    [ -z "$whole" ] || [ "$count" -ge "$whole" ] ||
      refused "$3" "cannot convert $1: the recording holds fewer samples than its header says, $count of the" \
        "$whole it gives each channel: the file is cut short (a download or a copy that stopped before its end)"
    source=$count
  fi
  [ "$status" = 0 ] && [ -z "$failed" ] || refused "$3" "cannot convert $1$(failure)"
  # A take with no sample is none: a file cut before its first (an Ogg
  # Vorbis of which sox then reads nothing, and says nothing), or a
  # recording of nothing.
  [ "$source" -gt 0 ] || refused "$3" "cannot convert $1: $1 holds no sound"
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
# converting SOURCE RECORDING PART [OPTION...]: `converted`'s sox run, and
# what it heard of the source; a message and status 1 where it cannot tell.
converting() {
  soxing "${input[@]}" "${@:4}" "$3" stat "${words[@]}"
  [ "$status" -le 128 ] || refused "$3" "cannot convert $1: sox was ended by $(ended_by "$status" "$3")$failed"
  if ! heard; then
    # What failed is the reason where sox said it (an input it could not
    # open has no header to read).
    [ "$status" = 0 ] && [ -z "$failed" ] || refused "$3" "cannot convert $1$(failure)"
    refused "$3" "cannot convert $1: $why"
  fi
}

# sounding FILE: where the sound of FILE ends, a RIFF WAV whose data size
# is 0 (a writer into a pipe that could not seek back), read to its end: in
# `sound_bytes`, the bytes of FILE up to the end of its sound where what
# follows it is what a writer puts after it, not sound; empty where the
# sound runs to the file's end. Status 1 where FILE is no such WAV.
#
# Let S be the offset just after the data chunk's header and E the file's
# size. The sound ends at the first offset P from S, a whole number of the
# format's blocks on, from which to E the file holds
#   one chunk or more, each a 4-byte id of bytes 0x20-0x7E, a 32-bit
#   little-endian size N and N bytes, then a pad byte where N is odd, the
#   last ending at E (its pad byte there or not): a LIST, an "id3 ";
# or a whole WAV header: "RIFF", a size, "WAVE", such chunks among them a
# "fmt ", then a "data" chunk's header of the size P - S, ending at E
# (festival's text2wave, its seek back failing in a pipe, writes its true
# header again at the end). Else the sound runs to E: bytes that cannot be
# told from sound are sound.
sounding() {
  local riff size high low=255 pattern
  sound_bytes=
  # Another kind of file is known by its first bytes, read by bash alone.
  IFS= read -r -N 4 riff <"$1" 2>/dev/null && [ "$riff" = RIFF ] || return 1
  size=$(exec stat -c %s -- "$1") || return 1
  # Where a chunk may begin: 4 bytes of an id, then a size that does not
  # run past the file's end, its two high bytes at most the file size's,
  # or a line's end (grep reads a line at a time) within it. grep finds
  # them, and awk reads the file as it is: its header, each one's size, and
  # which of them lead to E.
  high=$((size >> 24))
  [ "$high" -le 255 ] || high=255
  [ "$high" -gt 0 ] || low=$((size >> 16))
  printf -v pattern '[\\x20-\\x7e](?=[\\x20-\\x7e]{3}(?:[^\\n]{2}[\\x00-\\x%02x][\\x00-\\x%02x]|[^\\n]{0,3}$))' "$low" "$high"
  sound_bytes=$(LC_ALL=C grep -obaP "$pattern" <"$1" | sound_of=$1 LC_ALL=C awk -v end="$size" "$sound_end") || return 1
}
# The awk program of `sounding`: the offsets grep found on its input, the
# file read from `sound_of`; the offset where the sound ends, nothing where
# it runs to E, status 1 where the file is no RIFF WAV of data size 0.
sound_end='
  # at(P, N): the N bytes (8 at most) at P of the file, read a line at a
  # time; P at most 8 before the last asked for.
  function at(p, n, line) {
    while (p + n > read) {
      if ((getline line < file) <= 0) return ""
      kept = (length(kept) > 16 ? substr(kept, length(kept) - 15) : kept) line "\n"
      read += length(line) + 1
    }
    return substr(kept, p - (read - length(kept)) + 1, n)
  }
  # From the start again.
  function again() { close(file); kept = ""; read = 0 }
  function byte(s, k, c) { c = substr(s, k, 1); return (c in code) ? code[c] : 0 }
  function le(s, k, n, v) { for (v = 0; n > 0; n--) v = v * 256 + byte(s, k + n - 1); return v }
  function printable(s, k) {
    for (k = 1; k <= 4; k++) if (byte(s, k) < 32 || byte(s, k) > 126) return 0
    return 1
  }
  BEGIN { for (i = 1; i < 256; i++) code[sprintf("%c", i)] = i; file = ENVIRON["sound_of"] }
  { q = substr($0, 1, index($0, ":") - 1) + 0; if (q + 8 <= end) found[++n] = q }
  END {
    # The header: "RIFF", a size, "WAVE", chunks to the data chunk, its
    # size 0; the block the format gives.
    if (at(0, 4) != "RIFF" || at(8, 4) != "WAVE") exit 1
    for (p = 12; !start; p += 8 + size + size % 2) {
      if (p + 8 > end) exit 1
      id = at(p, 4); size = le(at(p + 4, 4), 1, 4)
      if (id == "fmt " && p + 22 <= end) block = le(at(p + 20, 2), 1, 2)
      if (id == "data") { if (size) exit 1; start = p + 8 }
    }
    if (block == "") exit 1
    if (block < 1) block = 1
    # Each chunk from S, its size, and from the last, each that ends at E,
    # or where another that leads there begins.
    for (k = 1; k <= n; k++) if (found[k] >= start) length_[k] = le(at(found[k] + 4, 4), 1, 4)
    last = at(end - 8, 8)
    sound = end
    for (k = n; k >= 1 && found[k] >= start; k--) {
      q = found[k]; next_ = q + 8 + length_[k] + length_[k] % 2
      if (next_ == end || (length_[k] % 2 && next_ - 1 == end) || (next_ < end && (sprintf("%.0f", next_) in leads))) {
        leads[sprintf("%.0f", q)] = 1
        if ((q - start) % block == 0) sound = q
      }
    }
    # A header at the end names the one offset it can start at: the
    # sound bytes before it.
    header = start + le(last, 5, 4)
    if (end - start >= 28 && substr(last, 1, 4) == "data" && header < sound && header + 28 <= end && (header - start) % block == 0) {
      again()
      whole = at(header, 4) == "RIFF" && at(header + 8, 4) == "WAVE"
      for (p = header + 12; whole && p < end - 8; p += 8 + size + size % 2) {
        id = at(p, 4); size = le(at(p + 4, 4), 1, 4)
        whole = printable(id)
        if (id == "fmt ") format = 1
      }
      if (whole && format && p == end - 8) sound = header
    }
    if (sound < end) print sound
  }'
# made WHAT PART WHOLE WORD...: PART made by `sox -R WORD...` (PART among
# the words, as its output: inputs mixed, a sound made), WHAT in a message;
# status 0 once PART holds WHOLE samples each channel, else a message and
# status 1, PART removed.
made() {
  local what=$1 part=$2 whole=$3 said status failed samples channels rate
  shift 3
  soxing "$@"
  [ "$status" -le 128 ] || refused "$part" "cannot make $what: sox was ended by $(ended_by "$status" "$part")$failed"
  [ "$status" = 0 ] && [ -z "$failed" ] || refused "$part" "cannot make $what$(failure)"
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
  said=$(fed sox -R -V3 "$@" 2>&1) || status=$?
  rest=$'\n'$said
  [[ $rest != *$'\nsox INFO sox: effects chain: '* ]] || rest=${rest##*$'\nsox INFO sox: effects chain: '}
  while [[ $rest == *$'\nsox FAIL '* ]]; do
    rest=${rest#*$'\nsox FAIL '}
    failed+=${failed:+ }"sox FAIL ${rest%%$'\n'*}"
  done
  failed=${failed:+: $failed}
}

# fed WORD...: WORD... run; with the first `sound_bytes` bytes of
# `sound_of` on its standard input where `converted` set them (the sound of
# a WAV whose data size is 0, what a writer put after it left out).
fed() {
  # exec: bash would otherwise fork twice, and a process costs here as
  # much as sox's whole work on a take of a few seconds.
  [ -n "${sound_bytes-}" ] || exec "$@"
  head -c "$sound_bytes" <"$sound_of" 2>/dev/null | "$@"
  return "${PIPESTATUS[1]}"
}

# failure: why the last sox run failed, after ": ": what it said failed,
# else its status and its last line.
failure() {
  local last=${said##*$'\n'}
  [ -n "$failed" ] || failed=": sox ended with status $status${last:+, saying \"$last\"}"
  echo "$failed"
}

# refused PART MESSAGE...: PART removed, and MESSAGE said as the run ends.
refused() {
  rm -f "$1"
  die "${@:2}"
}

# heard: what `said`, of a `sox -V3` run whose chain begins with the stat
# effect, tells of its input: `channels` and `rate` (as sox prints it, a
# fraction rounded); `declared`, the samples of each channel its header
# gives, empty where it gives none; `bits`, of a sample as its coding
# stores it (4 of an ADPCM, 8 of a u-law), else its precision; `samples`
# (of every channel), counted as it decodes; `format`, the type sox found
# it to be, empty where it went by a name. Status 1 where it cannot tell,
# and why in `why`.
heard() {
  local head form=$'\nChannels +: ([1-9][0-9]*)\nSample Rate +: ([0-9][^\n]*)\n'
  local coding=$'\nSample Encoding: ([0-9]+)-bit' precision=$'\nPrecision +: ([0-9]+)-bit'
  local length=$'\nDuration +: [^\n=]*= ([0-9]+) samples' count=$'^ +([0-9]+)\n' type=$'\nsox INFO formats: detected file format type `([^\n`\']*)\''
  why="sox read no header of it"
  [[ $said == *$'\nInput File'* ]] || return 1
  # The header's own lines come first, before its comments (a FLAC's, which
  # may hold any line), and the stat effect's last, once every sample is
  # read: its count is the last one.
  head=${said#*$'\nInput File'}
  head=${head%%$'\n\n'*}
  head=${head%%$'\nComment'*}
  why="sox gave no channels or sample rate of it"
  [[ $head =~ $form ]] || return 1
  channels=${BASH_REMATCH[1]} rate=${BASH_REMATCH[2]} declared= format= bits=16
  if [[ $head =~ $length ]]; then declared=${BASH_REMATCH[1]}; fi
  if [[ $head =~ $precision ]]; then bits=${BASH_REMATCH[1]}; fi
  if [[ $head =~ $coding ]]; then bits=${BASH_REMATCH[1]}; fi
  if [[ ${said%%$'\nInput File'*} =~ $type ]]; then format=${BASH_REMATCH[1]}; fi
  why="sox gave no count of its samples"
  [[ $said == *$'\nSamples read:'* ]] && [[ ${said##*$'\nSamples read:'} =~ $count ]] || return 1
  samples=${BASH_REMATCH[1]}
}

# decoded WORD... FILE: what a recording holds, counted as it decodes
# (read with WORD...: a raw recording's format), as `heard` gives it; why
# not in `why`. What the header gives cannot be taken for what is there:
# sox writes the count it expects before the samples, so one cut short by
# a full disk says it is whole, and a download cut short says what it
# lacks.
decoded() {
  local said status=0 failed=
  said=$(fed sox -V3 "$@" -n stat 2>&1) || status=$?
  [ "$status" = 0 ] || { why=$(failure); why=${why#: }; return 1; }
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
  local bytes=() size at=12 tag block= data= value piece code k fd more=0 LC_ALL=C sound_bytes=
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
