#!/usr/bin/env bash
# Makes a small sample project for trying Kavri against the local service:
# two camera clips of a known text, spoken word by word with espeak-ng so that
# every word's time is known, with one filler ("um") and one retake, and the
# external microphone's recording of both. It writes the footage and
# "sample-manifest.json", which the local service reads with
# --sample-manifest to hand back a full transcript with filler and retake cuts.
#
# Usage: scripts/make-sample-project.sh [FOLDER]
# (default: ${XDG_DATA_HOME:-~/.local/share}/kavri-sample-project)
set -euo pipefail
export LC_ALL=C

OUT="${1:-${XDG_DATA_HOME:-$HOME/.local/share}/kavri-sample-project}"
mkdir -p "$OUT/footage"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

RATE=48000
GAP=0.18        # between words
PAUSE=1.2       # between sentences: long enough to be cut as silence

# Each clip: sentences separated by "|". The first clip's first sentence is
# said again, complete, as its second: a retake.
CLIP1="So today I want to|So today I want to show you how I edit my videos|It takes um about ten minutes"
CLIP2="First I record everything in one go|Then I um cut the pauses and the mistakes"

silence() { sox -n -r "$RATE" -c 1 -b 16 "$2" trim 0 "$1"; }

# make_clip NAME TEXT → footage/NAME.mp4 and a JSON fragment in $WORK/NAME.json
make_clip() {
    local name="$1" text="$2" cursor=0 index=0 parts=() words=() sentence_starts=() sentence_ends=()
    local sentence_no=0
    IFS='|' read -r -a sentences <<< "$text"
    silence 0.5 "$WORK/lead.wav"
    parts+=("$WORK/lead.wav")
    cursor=0.5
    for sentence in "${sentences[@]}"; do
        sentence_starts+=("$index")
        local first=1
        for word in $sentence; do
            if [ $first -eq 0 ]; then
                silence "$GAP" "$WORK/gap-$index.wav"
                parts+=("$WORK/gap-$index.wav")
                cursor=$(awk -v a="$cursor" -v b="$GAP" 'BEGIN { printf "%.6f", a + b }')
            fi
            first=0
            espeak-ng -v en -s 150 -w "$WORK/raw-$index.wav" "$word"
            # Trimmed of espeak's own silence, so the word's edges are its sound.
            sox "$WORK/raw-$index.wav" -r "$RATE" -c 1 -b 16 "$WORK/w-$index.wav" \
                silence 1 0.01 1% reverse silence 1 0.01 1% reverse
            local dur end filler=false
            dur=$(soxi -D "$WORK/w-$index.wav")
            end=$(awk -v a="$cursor" -v b="$dur" 'BEGIN { printf "%.6f", a + b }')
            [ "$word" = "um" ] && filler=true
            words+=("{\"text\":\"$word\",\"start\":$cursor,\"end\":$end,\"is_filler\":$filler}")
            parts+=("$WORK/w-$index.wav")
            cursor="$end"
            index=$((index + 1))
        done
        sentence_ends+=("$index")
        silence "$PAUSE" "$WORK/pause-$name-$sentence_no.wav"
        parts+=("$WORK/pause-$name-$sentence_no.wav")
        cursor=$(awk -v a="$cursor" -v b="$PAUSE" 'BEGIN { printf "%.6f", a + b }')
        sentence_no=$((sentence_no + 1))
    done
    sox "${parts[@]}" "$WORK/$name.wav"
    local seconds
    seconds=$(soxi -D "$WORK/$name.wav")
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$seconds" \
        -i "$WORK/$name.wav" -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 96k -shortest \
        "$OUT/footage/$name.mp4"

    local joined retake=""
    joined=$(IFS=,; echo "${words[*]}")
    if [ "$name" = "clip1" ]; then
        retake=",\"retake\":{\"first\":[${sentence_starts[0]},${sentence_ends[0]}],\"second\":[${sentence_starts[1]},${sentence_ends[1]}]}"
    fi
    echo "{\"filename\":\"$name.mp4\",\"words\":[$joined]$retake}" > "$WORK/$name.json"
}

make_clip clip1 "$CLIP1"
make_clip clip2 "$CLIP2"

# The external microphone ran through both takes: one recording that holds each
# clip's sound at its own offset, quieter and with less low end than the
# camera's, as a lav would hear it.
silence 1.3 "$WORK/mic-lead.wav"
silence 2.0 "$WORK/mic-between.wav"
silence 1.0 "$WORK/mic-tail.wav"
sox "$WORK/mic-lead.wav" "$WORK/clip1.wav" "$WORK/mic-between.wav" "$WORK/clip2.wav" "$WORK/mic-tail.wav" \
    "$OUT/footage/mic.wav" highpass 120 gain -4
echo "{\"clips\":[$(cat "$WORK/clip1.json"),$(cat "$WORK/clip2.json")]}" > "$OUT/sample-manifest.json"
echo "Sample project: $OUT/footage (manifest $OUT/sample-manifest.json)" >&2
