#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built raw2bmp under the limits and signals that a real batch meets: few
# descriptors, a nearly full disk, no thread or no memory to be had, FIFOs,
# and a stopped job that is terminated and continued. Each case comes from a
# fault once seen; none may abort, leave a temporary name, or fail a file
# that converts alone.
# Usage: raw2bmp_limits_test.sh RAW2BMP [RAW2BMP_WITHOUT_SANITIZERS]
# The sanitizers need a thread of their own at exit and cannot start under
# an address-space limit: those cases run on the second program.
set -u
raw2bmp=$(realpath "$1")
plain_raw2bmp=$(realpath "${2:-$1}")
source "$(dirname "$0")/../support/check.sh"
scratch_dir dir
chmod 755 "$dir"  # an ordinary user works in it below
cd "$dir" || exit 1

no_temporaries() { test -z "$(find "$dir" -name '*.tmp')"; }

# A 1 MiB file system, which only root can mount, is raw2bmp_full_disk_test.sh.

# Polls COMMAND for up to ten seconds.
await() {
    local i
    for ((i = 0; i < 1000; i++)); do
        "$@" && return 0
        sleep 0.01
    done
    return 1
}

# ---- Few descriptors, run twice: replaced files are not held open ----
mkdir few && for i in $(seq -w 1 100); do head -c 262144 /dev/zero > "few/f$i.raw"; done
(ulimit -n 10; exec "$raw2bmp" few/*.raw) 2> err
check "100 files convert with ulimit -n 10" test $? -eq 0 -a ! -s err
(ulimit -n 10; exec "$raw2bmp" few/*.raw) 2> err
check "and convert again over their bitmaps" test $? -eq 0 -a ! -s err
check "into 100 complete bitmaps" test "$(find few -name '*.bmp' -size 263222c | wc -l)" -eq 100
# -s auto probes each file first, into the buffer its worker keeps.
(ulimit -n 10; exec "$raw2bmp" -s auto few/*.raw) 2> err
check "-s auto on 100 files with ulimit -n 10" test $? -eq 0 -a ! -s err
check "into 100 complete bitmaps again" test "$(find few -name '*.bmp' -size 263222c | wc -l)" -eq 100
# The images of one file, spread over the workers.
head -c $((500 * 4096)) /dev/urandom > few/cine.raw
(ulimit -n 10; exec "$raw2bmp" -v -s 64x64 --frame=all few/cine.raw) > out 2> err
check "--frame=all of 500 images with ulimit -n 10" test $? -eq 0 -a ! -s err
check "a -v line for each, in order" test "$(cat out)" = "$(for k in $(seq -w 1 500); do echo "'few/cine.raw' -> 'few/cine-$k.bmp'"; done)"
check "into 500 complete bitmaps" test "$(find few -name 'cine-*.bmp' -size 5174c | wc -l)" -eq 500

head -c 262144 /dev/urandom > s1.raw
head -c 262144 /dev/urandom > s2.raw

# ---- No thread to be had: fewer workers, never an abort ----
mkdir threads && for i in 1 2 3 4 5 6; do head -c 262144 /dev/urandom > "threads/t$i.raw"; done
as_user=()
threads_raw2bmp=$plain_raw2bmp
if [ "$(id -u)" -eq 0 ]; then
    # Root's own limit on processes is not enforced: an ordinary user's is.
    # The build folder may be closed to other users: a copy of the program
    # in this one.
    chown -R nobody:nogroup threads
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    threads_raw2bmp=$dir/raw2bmp
    cp "$plain_raw2bmp" "$threads_raw2bmp"
fi
"${as_user[@]}" prlimit --nproc=1 "$threads_raw2bmp" -j 4 threads/*.raw 2> err
check "with --nproc=1, -j 4 still converts every file" test $? -eq 0 -a ! -s err
check "six bitmaps" test "$(find threads -name '*.bmp' -size 263222c | wc -l)" -eq 6
"${as_user[@]}" prlimit --nproc=1 "$threads_raw2bmp" -j 4 -s auto threads/*.raw 2> err
check "with --nproc=1, -s auto -j 4 probes and converts every file" test $? -eq 0 -a ! -s err
check "six bitmaps again" test "$(find threads -name '*.bmp' -size 263222c | wc -l)" -eq 6
cat threads/t*.raw > threads/cine.raw
"${as_user[@]}" prlimit --nproc=1 "$threads_raw2bmp" -j 4 --frame=all threads/cine.raw 2> err
check "with --nproc=1, --frame=all -j 4 converts every image" test $? -eq 0 -a ! -s err
check "six more bitmaps" test "$(find threads -name 'cine-*.bmp' -size 263222c | wc -l)" -eq 6
rm threads/cine*

# ---- No memory: an error for the file, and fewer workers, never fewer files ----
prlimit --as=$((256 << 20)) "$plain_raw2bmp" -s 32768x32768 s1.raw s2.raw 2> err
status=$?
check "a 1 GiB image past the memory limit fails with status 1, not an abort" test "$status" -eq 1
check "naming each file and the reason" test "$(cat err)" = "raw2bmp: s1.raw: Cannot allocate memory
raw2bmp: s2.raw: Cannot allocate memory"
prlimit --as=$((48 << 20)) "$plain_raw2bmp" -j 16 threads/*.raw 2> err
check "a batch with little memory for threads still converts" test $? -eq 0 -a ! -s err
# Six 16 MiB images, with room for about two: the workers that find no
# memory stop, and the files they gave up convert all the same.
mkdir big && for i in 1 2 3 4 5 6; do head -c $((16 << 20)) /dev/urandom > "big/g$i.raw"; done
prlimit --as=$((48 << 20)) "$plain_raw2bmp" -q -s 4096x4096 big/*.raw 2> err
check "under an address-space limit the default -j converts what -j 1 does" test $? -eq 0 -a ! -s err
check "six complete bitmaps" test "$(find big -name '*.bmp' -size 16778294c | wc -l)" -eq 6
# With -s auto each worker probes first: a worker whose probe finds no
# memory stops as well, and gives its file back.
rm big/*.bmp
prlimit --as=$((48 << 20)) "$plain_raw2bmp" -q -s auto big/*.raw 2> err
check "under an address-space limit -s auto converts every file" test $? -eq 0 -a ! -s err
check "six complete bitmaps, probed" test "$(find big -name '*.bmp' -size 16778294c | wc -l)" -eq 6
# Files just over the probe's window, whose probe reads about twice the
# image's bytes: with 16 workers in 24 MiB, most probes find no memory.
mkdir probed && for i in $(seq 1 40); do head -c 1210000 /dev/urandom > "probed/p$i.raw"; done
prlimit --as=$((24 << 20)) "$plain_raw2bmp" -q -j 16 -s auto probed/*.raw 2> err
check "-s auto -j 16 in 24 MiB converts every file" test $? -eq 0 -a ! -s err
check "40 complete bitmaps of 1100 x 1100" test "$(find probed -name '*.bmp' -size 1211078c | wc -l)" -eq 40
rm -r probed
# The same six images in one file: the images of --frame=all are given back
# and converted alone just the same.
cat big/*.raw > big.raw
rm -r big
prlimit --as=$((48 << 20)) "$plain_raw2bmp" -s 4096x4096 --frame=all big.raw 2> err
check "under an address-space limit --frame=all converts every image" test $? -eq 0 -a ! -s err
check "six complete bitmaps of its images" test "$(find . -maxdepth 1 -name 'big-*.bmp' -size 16778294c | wc -l)" -eq 6
rm big.raw big-*.bmp
# Two 128 MiB images would pass 256 MiB of buffers: one worker converts
# both, so the memory of one image is enough.
prlimit --as=$((230 << 20)) "$plain_raw2bmp" -q -j 2 -s 16384x8193 s1.raw s2.raw 2> err
check "-j 2 on images past the buffers' budget needs the memory of one" test $? -eq 0 -a ! -s err
rm -f s1.bmp s2.bmp

# ---- The buffers' budget holds for the sizes the names give ----
# The peak memory of a run, in KiB, and its exit status.
peak_memory() {
    python3 -c 'import resource, subprocess, sys
status = subprocess.run(sys.argv[1:]).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, status)' "$@"
}
mkdir named && printf 'x' > named/a_16384x10000.raw && printf 'x' > named/b_16384x10000.raw
read -r peak status < <(peak_memory "$plain_raw2bmp" -q -j 2 -s auto named/a_16384x10000.raw named/b_16384x10000.raw)
check "-s auto converts two 160 MiB images" test "$status" -eq 0 -a "$(find named -name '*.bmp' -size 163841078c | wc -l)" -eq 2
check "with one worker's buffer at a time, under 256 MiB (peak: $peak KiB)" test "$peak" -lt $((256 << 10))
rm -r named

# ---- A reader that goes away: SIGPIPE, whatever the number of workers ----
for jobs in 1 2; do
    "$raw2bmp" -j "$jobs" s1.raw - < s2.raw | true
    check "-j $jobs: '-' into a closed pipe ends by SIGPIPE" test "${PIPESTATUS[0]}" -eq 141
done

# ---- FIFOs: -n decides before reading, and -v lines come out at once ----
mkfifo pipe.raw
printf 'old' > pipe.bmp
timeout 10 "$raw2bmp" -n pipe.raw 2> err
check "-n skips a FIFO source without opening it" test $? -eq 0
check "and only says so" test "$(cat err)" = "raw2bmp: pipe.raw: pipe.bmp already exists; not replaced"
rm pipe.bmp
for jobs in 1 2; do
    # A file of its own for each run: the background shell opens it only
    # later, and the last run's lines must not pass for this one's.
    "$raw2bmp" -v -j "$jobs" s1.raw pipe.raw > "out.$jobs" 2> err &
    pid=$!
    await grep -qx "'s1.raw' -> 's1.bmp'" "out.$jobs"
    check "-j $jobs: a -v line is out while a later source still blocks" grep -qx "'s1.raw' -> 's1.bmp'" "out.$jobs"
    # Bounded: should raw2bmp be gone, nothing would ever open the FIFO.
    timeout 10 bash -c 'head -c 262144 /dev/zero > pipe.raw'
    wait "$pid"
    check "-j $jobs: and the batch then ends well" test $? -eq 0 -a "$(wc -l < "out.$jobs")" -eq 2
done

# ---- Stopped, terminated, continued, with several workers ----
mkdir stopped && for i in $(seq 1 120); do head -c 1048576 /dev/zero > "stopped/$i.raw"; done
"$raw2bmp" -s 1024x1024 stopped/*.raw
# The process has written more than $2 bytes, or is gone. (Read by the
# shell itself: it is asked a few hundred times.)
written() {
    local key bytes
    { while read -r key bytes; do [ "$key" = wchar: ] && break; done < "/proc/$1/io"; } 2> /dev/null || return 0
    [ "$key" = wchar: ] || return 0
    [ "$bytes" -gt "$2" ]
}
# Runs the command in the background until it has written more than $1
# bytes, then stops, terminates and continues it; returns its status.
stop_terminate_continue() {
    local bytes=$1 pid
    shift
    "$@" &
    pid=$!
    await written "$pid" "$bytes"
    kill -STOP "$pid" 2> /dev/null
    kill -TERM "$pid" 2> /dev/null
    kill -CONT "$pid" 2> /dev/null
    wait "$pid"
}
signalled=0
finished=0
rounds=12
for round in $(seq 1 "$rounds"); do
    # Somewhere in the batch: some bitmaps written, and more to come.
    stop_terminate_continue $((1049654 * (1 + round % 5 * 15))) "$raw2bmp" -j 4 -s 1024x1024 stopped/*.raw
    case $? in
        143) signalled=$((signalled + 1)) ;;
        0) finished=$((finished + 1)) ;;  # done before the signal came
    esac
    no_temporaries || break
done
check "stop, terminate, continue: each run ends by SIGTERM (or had finished)" test $((signalled + finished)) -eq "$rounds"
check "most of them mid-batch" test "$signalled" -ge $((rounds / 2))
check "and no temporary name is ever left" no_temporaries
check "every bitmap is whole" test "$(find stopped -name '*.bmp' -size 1049654c | wc -l)" -eq 120
# The same with -s auto, each file probed before it is read.
signalled=0
for round in 1 2 3 4; do
    stop_terminate_continue $((1049654 * (1 + round * 20))) "$raw2bmp" -j 4 -s auto stopped/*.raw
    [ $? -eq 143 ] && signalled=$((signalled + 1))
    no_temporaries || break
done
check "-s auto stopped, terminated, continued: ends by SIGTERM mid-batch" test "$signalled" -ge 2
check "and leaves no temporary name" no_temporaries
check "every bitmap is still whole" test "$(find stopped -name '*.bmp' -size 1049654c | wc -l)" -eq 120
# The images of one file, on four workers at once.
mkdir cine && cat stopped/*.raw > cine/cine.raw && rm -r stopped
"$raw2bmp" -s 1024x1024 --frame=all cine/cine.raw
signalled=0
for round in 1 2 3 4 5 6; do
    stop_terminate_continue $((1049654 * (1 + round * 15))) "$raw2bmp" -j 4 -s 1024x1024 --frame=all cine/cine.raw
    [ $? -eq 143 ] && signalled=$((signalled + 1))
    no_temporaries || break
done
check "--frame=all stopped, terminated, continued: ends by SIGTERM mid-file" test "$signalled" -ge 3
check "and leaves no temporary name" no_temporaries
check "every bitmap of its images is whole" test "$(find cine -name '*.bmp' -size 1049654c | wc -l)" -eq 120

finish
