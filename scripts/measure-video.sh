#!/usr/bin/env bash
# Measures the renderer's default video (1280x960, 60 frames a second) of
# the default show: its size, what the encoder loses (PSNR of the decoded
# frames against the exact frames, each converted to RGB through the
# video's own tags, and of luma and chroma against the exact frames
# converted as the encoder's input was) and how true its colours are as a
# player that honours the tags shows them (the share of picture pixel
# centres within 3 levels). The exact frames come from a second render of
# the same show, which gives the same frames. Takes about 5 minutes.
#   bash scripts/measure-video.sh [VIDEO]   (default: render one into build/measure/)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
build="$top/build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target vgashow-render show_data video_frames video_colour_check
mkdir -p "$build/measure"
video="${1:-$build/measure/vgashow.mp4}"
if [ $# -eq 0 ]; then
  start=$(date +%s)
  "$build/vgashow-render" --quiet --data "$build/show" --video "$video" >/dev/null
  echo "render: $(( $(date +%s) - start )) s"
fi
echo "size: $(stat -c %s "$video") bytes"
ffprobe -v error -select_streams v:0 -show_entries stream=color_space,color_primaries,color_transfer,color_range \
  -of compact=p=0 "$video"
matrix=$(ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of default=nw=1:nk=1 "$video")
range=$(ffprobe -v error -select_streams v:0 -show_entries stream=color_range -of default=nw=1:nk=1 "$video")
# An untagged video is shown as BT.709 at this size, in the limited range.
case "$matrix" in bt709|bt470bg|smpte170m) ;; *) matrix=bt709 ;; esac
case "$range" in tv|pc) ;; *) range=tv ;; esac
frames() { "$build/tests/video_frames" "$build/show"; }
raw=(-f rawvideo -pix_fmt rgb24 -s 1280x960 -r 60 -i -)
echo -n "RGB through the tags ($matrix, $range): "
frames | ffmpeg -hide_banner -nostats "${raw[@]}" -i "$video" -lavfi \
  "[1:v]setpts=N/(60*TB),scale=in_color_matrix=$matrix:in_range=$range,format=rgb24[d];[0:v]setpts=N/(60*TB)[r];[d][r]psnr" \
  -f null - 2>&1 | grep -o "PSNR.*"
echo -n "encoder alone, YUV 4:2:0: "
frames | ffmpeg -hide_banner -nostats "${raw[@]}" -i "$video" -lavfi \
  "[0:v]setpts=N/(60*TB),scale=out_color_matrix=$matrix:out_range=$range:flags=area,format=yuv420p[r];[1:v]setpts=N/(60*TB)[d];[d][r]psnr" \
  -f null - 2>&1 | grep -o "PSNR.*"
"$build/tests/video_colour_check" "$build/show" "$video" "$matrix" "$range"
