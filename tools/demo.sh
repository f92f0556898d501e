#!/bin/sh
# SPDX-License-Identifier: MIT
# Main job: builds the plug-ins and cobaltmouth-render, then vocodes a spoken phrase against
# a saw-chord carrier through a few factory programs, and once more sung on a short tune
# that Cobaltmouth Carrier plays from a MIDI file, and twice with the carrier following the
# voice's own pitch (alone and in harmony). Writes the WAV files and spectrogram
# pictures of microphone, carrier and every output into one folder and prints its path.
# Pass --no-deps to skip installing packages.
set -e
cd "$(dirname "$0")/.."
[ "${1:-}" = "--no-deps" ] || sh tools/install-deps.sh >/dev/null
cmake --preset native >/dev/null
cmake --build build/native -j "$(nproc)" --target plugins \
  cobaltmouth-render >/dev/null

out="$(pwd)/build/demo"
rm -rf "$out"
mkdir -p "$out"
work="$out/.work"
mkdir -p "$work"
rate=44100
phrase="Hello. I am Cobaltmouth, a vocoder. Every word I say is played by the synth."

# Microphone: the phrase spoken by espeak-ng, or a sequence of sung vowels made here from a
# pulse-rich tone and three formant resonances each.
if command -v espeak-ng >/dev/null 2>&1; then
  espeak-ng -s 150 -w "$work/speech.wav" "$phrase"
  sox "$work/speech.wav" -r $rate -c 1 "$out/microphone.wav" rate -v norm -3 pad 0.2 0.4
else
  parts=""
  n=0
  for vowel in "730 1090 2440" "270 2290 3010" "570 840 2410" "300 870 2240" "530 1840 2480"; do
    set -- $vowel
    n=$((n + 1))
    for f in "$1" "$2" "$3"; do
      sox -n -r $rate -c 1 "$work/v$n-$f.wav" synth 0.45 sawtooth $((100 + 8 * n)) \
        bandpass "$f" 90h vol 0.5
    done
    sox -m "$work/v$n-$1.wav" "$work/v$n-$2.wav" "$work/v$n-$3.wav" "$work/v$n.wav" fade 0.05 0.45 0.1 pad 0 0.1
    parts="$parts $work/v$n.wav"
  done
  # shellcheck disable=SC2086
  sox $parts "$out/microphone.wav" norm -3 pad 0.2 0.4
fi
length=$(soxi -D "$out/microphone.wav")

# Carrier: an A major saw chord, the right channel slightly detuned for width.
sox -n -r $rate -c 1 "$work/left.wav" synth "$length" sawtooth 110 sawtooth mix 138.59 \
  sawtooth mix 164.81 sawtooth mix 220 vol 0.5
sox -n -r $rate -c 1 "$work/right.wav" synth "$length" sawtooth 110.4 sawtooth mix 139.1 \
  sawtooth mix 165.4 sawtooth mix 220.8 vol 0.5
sox -M "$work/left.wav" "$work/right.wav" "$out/carrier.wav"

spectrogram() {
  sox -V1 "$1" -n remix - spectrogram -x 900 -y 257 -z 90 -t "$2" -o "${1%.wav}.png"
}
spectrogram "$out/microphone.wav" "microphone"
spectrogram "$out/carrier.wav" "carrier (saw chord)"

for program in "Robot" "Choir" "Giant" "Chipmunk" "Whisper"; do
  file="$out/$(echo "$program" | tr 'A-Z ' 'a-z-').wav"
  build/native/cobaltmouth-render --program "$program" --carrier "$out/carrier.wav" \
    "$out/microphone.wav" "$file"
  spectrogram "$file" "Cobaltmouth, program $program"
done

# Sung: the carrier is the instrument playing a tune (melody over chords) from a MIDI file.
python3 tools/demo_tune.py "$out/tune.mid"
build/native/cobaltmouth-render --program "Choir" --carrier-midi "$out/tune.mid" \
  --carrier-program "Saw Choir" "$out/microphone.wav" "$out/sung.wav"
spectrogram "$out/sung.wav" "Cobaltmouth, sung on a tune by Cobaltmouth Carrier"

# Followed: one track, no keyboard. The microphone goes through Cobaltmouth Carrier, which
# follows its pitch (snapped to semitones, "Robot Follow", or in chords of a third and a
# fifth in C major, "Harmony Pad") and passes it on to the vocoder in the same cycle.
build/native/cobaltmouth-render --program "Choir" --carrier-follow \
  --carrier-program "Robot Follow" "$out/microphone.wav" "$out/followed.wav"
spectrogram "$out/followed.wav" "Cobaltmouth, carrier following the voice (Robot Follow)"
build/native/cobaltmouth-render --program "Choir" --carrier-follow \
  --carrier-program "Harmony Pad" "$out/microphone.wav" "$out/harmony.wav"
spectrogram "$out/harmony.wav" "Cobaltmouth, carrier harmonizing the voice (Harmony Pad)"
rm -rf "$work"

echo "Demo written to $out:"
ls "$out"
echo "$out"
