# SPDX-License-Identifier: MIT
# What bench/run and bench/layouts share: medians, spreads, the rows they
# print, and the rounds that time several commands in turn. Sourced, with
# $measure and $work set.

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%g-%g", lo, hi }'; }

heading() {  # heading TITLE OURS THEIRS: the columns of the rows below it
    printf '%-50s %10s %10s %7s   %-9s %s\n' "$1" "$2" "$3" "ratio" "target" "spread over rounds ($2 | $3)"
}

row() {  # row LABEL OURS THEIRS TARGET UNIT [SPREAD]
    printf '%-50s %10s %10s %7.3f   %-9s %s\n' "$1" "$2 $5" "$3 $5" "$(echo "$2 / $3" | bc -l)" "$4" "${6:-}"
}

# The row of two sets of timings, $work/A.times against $work/B.times.
timed_row() {  # timed_row LABEL A B TARGET
    row "$1" "$(median < "$work/$2.times")" "$(median < "$work/$3.times")" "$4" s \
        "$(spread < "$work/$2.times") | $(spread < "$work/$3.times")"
}

load_average() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }

# Times the command lines held in the arrays named, ROUNDS times each, in
# turn, each round starting one further along, so that drift on the machine
# hits all alike; the seconds of array NAME go to $work/NAME.times. Each
# runs once before, so that outputs are present and caches warm.
alternate() {  # alternate ROUNDS NAME...
    local rounds=$1 r k
    shift
    local -a names=("$@")
    for k in "${names[@]}"; do
        local -n line=$k
        "$measure" "${line[@]}" > /dev/null
        : > "$work/$k.times"
    done
    for ((r = 0; r < rounds; r++)); do
        for ((k = 0; k < ${#names[@]}; k++)); do
            local name=${names[(r + k) % ${#names[@]}]}
            local -n command=$name
            "$measure" "${command[@]}" | cut -d' ' -f1 >> "$work/$name.times"
        done
    done
}

# Whether `floor ARGS` writes raw2bmp's very bitmaps for the FILES given:
# prints nothing if so, else a line that says which differ.
same_bitmaps() {  # same_bitmaps "FLOOR OPTION" "RAW2BMP OPTION" FILE...
    local floor_option=$1 raw2bmp_option=$2 file differ=""
    shift 2
    # shellcheck disable=SC2086 # an option, or none
    "$floor" $floor_option "$@"
    for file in "$@"; do cp "${file%.*}.bmp" "${file%.*}.floor.bmp"; done
    # shellcheck disable=SC2086
    "$raw2bmp" -q $raw2bmp_option "$@"
    for file in "$@"; do
        cmp -s "${file%.*}.bmp" "${file%.*}.floor.bmp" || differ+=" ${file##*/}"
        rm -f "${file%.*}.floor.bmp"
    done
    [ -z "$differ" ] || echo "  the floor's bitmaps are not raw2bmp's:$differ (the row above measures nothing)"
}
